// BattlePause: the panel Escape opens during a battle. The game stands still while it is open; Resume closes it,
// and Leave battle, once confirmed, ends the battle as the loss it would report.
#pragma once

#include "platform/core/component.h"
#include "platform/core/object.h"

namespace brawl {

class BattlePause : public Component {
 public:
  Ref<GameObject> confirm;  // "Leave the battle?" — shown over the pause panel

  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;
  void Resume();
  void AskLeave();
  // Confirmed: the panel closes and the battle is given up.
  void Leave();

 private:
  bool closeNow_ = false;
};

}  // namespace brawl
