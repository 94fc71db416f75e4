// The fields and operations that the two fighter components share (CharacterProperty and PlayerProperty).
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/object.h"
#include "battle/team.h"
#include "platform/melee/ai_controller.h"
#include "platform/melee/melee.h"
#include "platform/time/routine.h"
#include "platform/ui/widgets.h"

namespace brawl {

class AudioPlayer;

class FighterBase : public Component {
 public:
  Ref<Image> HpBar;
  Ref<GameObject> CanvasCharacter;
  Team team = Team::None;
  float hpPercent = 1.0f;
  bool alreadDead = false;
  // Raised once, when the death is reported, with the blow that did it (for observers such as the balance lab).
  Event<const melee::Damage&> onDeathReported;

  // Starts _SetDamageWeapon, whose first look at the weapon happens before this returns.
  void SetDamageWeapon(int val);
  Routine _SetDamageWeapon(int val);
  void SetMaxHealth(int val);
  // A blow through the health controller: the health figure, bar and sounds, and once health is gone the
  // death report, raised as the battle's fighterDied event (a fighter with no side dies unreported).
  void Damage(const melee::Damage& damage);
  // Bound to a live health controller, so a blow can be counted.
  bool CanTakeDamage() const { return static_cast<bool>(healthControl); }
  void KillByCar();
  void KillMe();
  void SetCharacterTag(const std::string& tag);
  void SetCharacterLayer(const std::string& layer);
  void PlayWinAnimation();

  // The side's name ("penyerang", "bertahan" or empty), as the logs show it.
  std::string type() const { return TeamName(team); }
  float HpLeft() const { return hpLeft; }
  int MaxValue() const { return _maxValue; }

 protected:
  // The creation steps both variants share: look-ups, the health controller check and subscription.
  bool Bind(bool withAI);
  // Where the two variants differ inside Damage: the damage line, what shows the death, and its report.
  virtual std::string DamagedLine(int value) const;
  virtual void ShowDeath(AudioPlayer* sound);
  virtual void ReportDeath(const melee::Damage& damage);

  Ref<melee::HealthController> healthControl;
  Ref<melee::AIController> AIControl;
  Ref<melee::MeleeAIController> ControlMelee;
  Ref<melee::MeleeWeapon> weapon;
  int _maxValue = 0;
  float hpLeft = 0;
  Ref<melee::MeleeManager> meleeManager;
  Ref<melee::Ragdoll> DOLLASU;
};

}  // namespace brawl
