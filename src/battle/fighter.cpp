// Shared fighter operations: weapon routine, maximum health, kills, tag and layer, win animation.
#include "battle/fighter.h"

#include "battle/audio_player.h"
#include "battle/generic_animation_ai.h"
#include "battle/battle_events.h"
#include "platform/core/engine.h"
#include "platform/render/animator.h"
#include "platform/render/animation_names.h"

namespace brawl {

// Gives both fighter variants their component look-ups, health count, death report and ways to be
// killed or strengthened. Bind comes first: it fetches the controllers, subscribes Damage to the
// health controller and copies the maximum health. Damage then keeps its own count in hpLeft and
// hpPercent, calling virtual methods for the log line, the show of death and the report. Without a
// health controller Bind destroys the object and returns false, so a caller must not go on using
// it.
bool FighterBase::Bind(bool withAI) {
  GameObject& me = gameObject();
  healthControl = Ref<melee::HealthController>(me.GetComponentInParent<melee::HealthController>());
  if (withAI) {
    AIControl = Ref<melee::AIController>(me.GetComponent<melee::AIController>());
    ControlMelee = Ref<melee::MeleeAIController>(me.GetComponent<melee::MeleeAIController>());
  }
  meleeManager = Ref<melee::MeleeManager>(me.GetComponent<melee::MeleeManager>());
  DOLLASU = Ref<melee::Ragdoll>(me.GetComponent<melee::Ragdoll>());
  if (withAI && !AIControl) engine().log().Info("AIcontrol null");
  if (!healthControl) {
    engine().log().Info("The character must have a ICharacter Interface");
    engine().Destroy(me);
    return false;
  }
  healthControl->onReceiveDamage.AddListener(*this, [this](const melee::Damage& d) { Damage(d); });
  _maxValue = healthControl->maxHealth;
  hpLeft = static_cast<float>(_maxValue);
  return true;
}

void FighterBase::Damage(const melee::Damage& damage) {
  hpLeft -= static_cast<float>(damage.damageValue);
  hpPercent = hpLeft / static_cast<float>(_maxValue);
  engine().log().Info(DamagedLine(damage.damageValue));
  if (Image* bar = HpBar.get()) bar->SetFillAmount(hpPercent);
  AudioPlayer* sound = AudioPlayer::instance(engine()).get();
  if (hpPercent > 0) {
    if (sound) sound->Playhitted();
    return;
  }
  ShowDeath(sound);
  // Later blows still reach ShowDeath above; this test keeps them from reporting the death again.
  if (alreadDead || team == Team::None) {
    engine().log().Info("already Die");
    return;
  }
  ReportDeath(damage);
  engine().log().Info("char Die  " + type() + " " + gameObject().name());
  // Set after ReportDeath, so listeners called from there still read false, while those of
  // onDeathReported read true.
  alreadDead = true;
  onDeathReported.Invoke(damage);
}

std::string FighterBase::DamagedLine(int value) const { return "Damaged damage.damageValue " + std::to_string(value); }

void FighterBase::ShowDeath(AudioPlayer* sound) {
  if (GameObject* canvas = CanvasCharacter.get()) canvas->SetActive(false);
  if (sound) sound->Playmati();
}

void FighterBase::ReportDeath(const melee::Damage& damage) {
  engine().Service<BattleEvents>().fighterDied.Invoke(*this, damage);
}

void FighterBase::SetDamageWeapon(int val) { StartCoroutine(_SetDamageWeapon(val)); }

Routine FighterBase::_SetDamageWeapon(int val) {
  int waitingCount = 0;
  if (!meleeManager) {
    engine().log().Info("meleeManager null");
    co_return;
  }
  // Looked up afresh on each call, because the manager or its weapon may appear or go during a
  // wait.
  auto rightWeapon = [this]() -> melee::MeleeWeapon* {
    melee::MeleeManager* m = meleeManager.get();
    return m ? m->rightWeapon() : nullptr;
  };
  // The weapon is looked for at once and after each of up to three one-second waits, so a fighter
  // without one ends the routine after about 3 s.
  while (!rightWeapon() && waitingCount < 3) {
    co_await WaitForSeconds{1};
    engine().log().Info("SetDamageWeapon wait");
    ++waitingCount;
  }
  engine().log().Info("SetDamageWeapon done");
  // A weapon found at the last look gets the value too: the upgrade was paid for.
  if (melee::MeleeWeapon* w = rightWeapon()) w->damage.damageValue = val;
}

void FighterBase::SetMaxHealth(int val) {
  if (melee::HealthController* h = healthControl.get()) h->ChangeMaxHealth(val);
  // Damage divides by _maxValue, so it has to change together with hpLeft: after a call with 150,
  // a blow of 30 leaves 120 / 150 = 0.8.
  _maxValue = val;
  hpLeft = static_cast<float>(val);
}

void FighterBase::KillByCar() {
  if (auto* anim = gameObject().GetComponent<GenericAnimationAI>()) anim->PlayAnimationHitByCar();
  // Calls Damage directly instead of going through the health controller. From 100 of 100 this
  // leaves hpLeft at -900 and hpPercent at -9, so death must be tested as "not above 0", not as
  // equal to 0.
  Damage(melee::Damage(1000, true));
  if (melee::Ragdoll* r = DOLLASU.get()) {
    r->startRagdolled = true;
    r->ActivateRagdoll(melee::Damage(1000, true));
  }
}

void FighterBase::KillMe() {
  // The blow goes to the DamageReceiver here; a fighter without one takes no blow, yet its
  // animator flag is still set.
  if (auto* receiver = gameObject().GetComponent<melee::DamageReceiver>())
    receiver->TakeDamage(melee::Damage(1000, true));
  if (auto* animator = gameObject().GetComponent<Animator>()) animator->SetBool(anim::kKilledByCar, true);
}

void FighterBase::SetCharacterTag(const std::string& tag) { gameObject().SetTag(tag); }

void FighterBase::SetCharacterLayer(const std::string& layer) {
  const int number = engine().layers().NameToLayer(layer);
  if (number < 0) return;  // an unknown name leaves every layer as it is
  // An explicit stack walks this object and its whole subtree, so child parts end up on the same
  // layer as the root.
  std::vector<Transform*> stack{&transform()};
  while (!stack.empty()) {
    Transform* t = stack.back();
    stack.pop_back();
    t->gameObject().SetLayer(number);
    stack.insert(stack.end(), t->children().begin(), t->children().end());
  }
}

void FighterBase::PlayWinAnimation() {
  if (hpPercent <= 0) return;
  if (auto* anim = gameObject().GetComponent<GenericAnimationAI>()) anim->PlayAnimationMenang();
}

}  // namespace brawl
