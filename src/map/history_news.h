// DefenceNews: once the main menu is on screen, a lost defence the player has not been told of yet is told, once:
// "Your school … was attacked by …, −25 coins" (the coins as the rules moved them), with Watch and Revenge. The
// battle comes from the player's replay list (its coins and school), or from the history when the server has no
// list; the newest one told is remembered in the preference store, so the same battle is never told again.
#pragma once

#include <optional>
#include <string>

#include "map/history.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/widgets.h"

namespace brawl {

class DefenceNews : public Component {
 public:
  Ref<CanvasGroup> menu;      // told once this shows
  Ref<HistoryLoader> loader;  // whose lists say what happened
  Ref<GameObject> panel;      // the message, hidden until told
  Ref<Text> messageText;
  Ref<GameObject> watchButton;  // shown when the battle has a replay

  void Update() override;
  void Watch();
  RevengeStart Revenge();
  void Close();

  // The battle told (absent until one is).
  const std::optional<History>& told() const { return told_; }
  WatchState watchState() const { return watchState_; }
  // Decided: told, or nothing to tell.
  bool decided() const { return decided_; }

  // "Your school Sekolah 3 was attacked by Raja, −50 coins" (a battle without a school: "Your squad ..."; coins
  // unknown: "... attacked by Raja and lost").
  static std::string Message(const std::string& attacker, const std::string& school, std::optional<int> coins);

 private:
  Routine _Tell(History battle, int replayId, int schoolId, std::optional<int> coins);
  bool decided_ = false;
  std::optional<History> told_;
  int replayId_ = 0;
  WatchState watchState_ = WatchState::Idle;
};

}  // namespace brawl
