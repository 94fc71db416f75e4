// Small components of the scene layouts: self-hiding panels, a close control, the tutorial frame, the
// low-coins redirect, a debugging mirror of the squad slots, a test spawner and an empty data holder.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/widgets.h"

namespace brawl {

class CanvasSwitcher;

// Hides its object `duration` seconds after the scene starts.
class AutoClose : public Component {
 public:
  float duration = 0.0f;
  void Start() override;
  void HideMe();
};

class CloseMe : public Component {
 public:
  void Close();
};

// Hides (does not destroy) its object `delay` seconds after the scene starts.
class DestroyMeWithDelay : public Component {
 public:
  float delay = 0.0f;
  void Start() override;
  void HideMe();
};

class TutorialGame : public Component {
 public:
  Ref<GameObject> tutorialFrame;
  void Start() override;
  void ShowTutorial();
};

// Shows the tutorial once the main menu is on screen, on the player's first run only (remembered in the preference
// store); a Help control shows it again whenever asked.
class FirstRunHint : public Component {
 public:
  Ref<CanvasGroup> menu;
  Ref<GameObject> tutorial;  // the object of the TutorialGame, kept inactive until it is its time
  void Update() override;
  void ShowAgain();

 private:
  bool done_ = false;
};

// With a signed-in player holding 50 coins or fewer, the scene opens on the shop panel.
class LogicalBusiness : public Component {
 public:
  Ref<CanvasSwitcher> cc;
  Ref<CanvasGroup> panelMain;
  Ref<CanvasGroup> panelShop;
  void Start() override;

 private:
  [[maybe_unused]] int countBeforeShowShop = 0;
};

// Text copies of the six squad slots, for inspection while debugging.
class Debugger : public Component {
 public:
  std::string Card0, Card1, Card2, Card3, Card4, Card5;
  void Start() override;
};

// A copy of the player-controlled character where the battle's player stands: a test aid.
class SpawnCoba : public Component {
 public:
  void Start() override;
};

class DataHelper : public Component {};

inline constexpr int kLowCoinThreshold = 50;

}  // namespace brawl
