// The battle history: HistoryLoader fetches the list and builds the rows, HistoryHelper fills one row.
#pragma once

#include <string>
#include <vector>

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
  Ref<Image> iconResult;

  void Init(const std::string& t, int attackResult);
};

class HistoryLoader : public Component {
 public:
  Ref<GameObject> history;  // the first row, carrying a HistoryHelper
  Ref<GameObject> parent;   // where the further rows go
  // The template the first row was built from: further rows are copies of it.
  Prefab historyTemplate;
  std::vector<History> historyList;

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

 private:
  bool finished_ = false;
  bool started_ = false, loading_ = false, offline_ = false;
  std::vector<Ref<GameObject>> builtRows_;
};

// "A Attack B": the attacker's name, " Attack ", the defender's name.
std::string HistoryTitle(const History& battle);

}  // namespace brawl
