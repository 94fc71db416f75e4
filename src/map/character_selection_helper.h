// CharacterSelectionHelper: the random-opponent request with its confirmation panel, the sign-up panel when
// no player is stored, and the generic screen actions of the menu's controls.
#pragma once

#include "gateway/call_failure.h"

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/widgets.h"

namespace brawl {

class CharacterSelectionHelper : public Component {
 public:
  Ref<Text> MusuhInfoTxt;
  Ref<GameObject> PanelRandomAttack;
  Ref<GameObject> LoginPanel;

  // Where the last request stands (for the screens' drivers; the player sees the panel or a message).
  enum class State { Idle, Waiting, Shown, NotFound, Failed, NotEnoughCoin, EmptySquad };
  State state() const { return state_; }
  // Why the last request failed (State::Failed).
  const CallFailure& failure() const { return failure_; }
  int opponentId() const { return opponentId_; }
  // Raised when an attack is refused for an empty squad; the menu opens the Squad screen on it.
  Event<> squadNeeded;

  void Start() override;
  void AttackRandom();
  Routine _GetRandomAttack();
  void LaunchRandomAttack();
  void HelperShowObject(GameObject& go);
  void HelperHideObject(GameObject& go);
  void SwitchScene(int sceneLevel);

 private:
  State state_ = State::Idle;
  CallFailure failure_;
  int opponentId_ = 0;
};

}  // namespace brawl
