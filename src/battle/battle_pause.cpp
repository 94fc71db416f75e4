// The battle's pause panel.
#include "battle/battle_pause.h"

#include "battle/spawner.h"
#include "platform/core/engine.h"

namespace brawl {

void BattlePause::OnEnable() {
  // Once the battle is decided there is nothing to pause: the result panel's way back answers Escape.
  const Spawner* spawner = Spawner::instance(engine()).get();
  closeNow_ = spawner && (spawner->outcome().decided() || spawner->AttackDone);
  if (!closeNow_) engine().time().SetTimeScale(0.0f);
}

void BattlePause::LateUpdate() {
  if (closeNow_) gameObject().SetActive(false);
}

void BattlePause::OnDisable() {
  if (!closeNow_) engine().time().SetTimeScale(1.0f);
  closeNow_ = false;
  if (GameObject* c = confirm.get()) c->SetActive(false);
}

void BattlePause::Resume() { gameObject().SetActive(false); }

void BattlePause::AskLeave() {
  if (GameObject* c = confirm.get()) c->SetActive(true);
}

void BattlePause::Leave() {
  gameObject().SetActive(false);
  if (Spawner* spawner = Spawner::instance(engine()).get()) spawner->Forfeit();
}

}  // namespace brawl
