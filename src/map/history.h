// The battle history: HistoryLoader fetches the list and builds the rows, HistoryHelper fills one row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "map/history_actions.h"

#include "protocol/records.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/resources.h"
#include "platform/ui/widgets.h"

namespace brawl {

inline constexpr const char* kIconSuccess = "Icon/ic_medal";
inline constexpr const char* kIconFailed = "Icon/risk-of-death";

class HistoryHelper : public Component {
 public:
  Ref<Text> title;
  Ref<Text> result;
  Ref<Text> defenceNote;  // "Defence lost" / "Defence held" on a battle the player defended, else empty
  Ref<Image> iconResult;
  // Shown on a battle that has a replay to watch, and on a battle the player defended.
  Ref<GameObject> watchButton;
  Ref<GameObject> revengeButton;

  void Init(const std::string& t, int attackResult);

  // What the row's controls act on, set by the loader: the battle, the server's replay of it (0 none), the
  // replay this device kept of it (empty none), and whether the player defended it.
  History battle;
  int replayId = 0;
  std::string localReplay;
  bool defended = false;
  void SetActions(const History& b, int replay, std::string local, bool playerDefended);
  bool canWatch() const { return replayId > 0 || !localReplay.empty(); }
};

class HistoryLoader : public Component {
 public:
  Ref<GameObject> history;  // the first row, carrying a HistoryHelper
  Ref<GameObject> parent;   // where the further rows go
  // The template the first row was built from: further rows are copies of it.
  Prefab historyTemplate;
  std::vector<History> historyList;
  // The player's replays as the server lists them, once answered (absent while unknown or unavailable).
  std::optional<std::vector<ReplayEntry>> replays;

  void Start() override;
  // Opened again: the list is fetched afresh.
  void OnEnable() override;
  Routine _GetHistory();

  // True once the list request has completed, whatever its outcome.
  bool finished() const { return finished_; }
  // The list could not be had and is being asked for again ("History: offline — retrying"); Retry asks at once.
  bool offline() const { return offline_; }
  void Retry();
  static constexpr const char* kWhat = "History";

  // The replay list has been asked for and has answered or failed.
  bool replaysFinished() const { return replaysFinished_; }
  Routine _GetReplays();
  // The rows' controls: watch the row's replay, or attack the player who attacked.
  void Watch(const HistoryHelper& row);
  RevengeStart Revenge(const HistoryHelper& row);
  WatchState watchState() const { return watchState_; }
  // Every row built, the template first.
  std::vector<HistoryHelper*> rows();

 private:
  void ApplyActions();
  bool replaysFinished_ = false, replaysLoading_ = false;
  WatchState watchState_ = WatchState::Idle;
  bool finished_ = false;
  bool started_ = false, loading_ = false, offline_ = false;
  std::vector<Ref<GameObject>> builtRows_;
};

// "A Attack B": the attacker's name, " Attack ", the defender's name.
std::string HistoryTitle(const History& battle);

}  // namespace brawl
