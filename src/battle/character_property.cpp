// CharacterProperty team operations and damage handling.
#include "battle/character_property.h"

#include "battle/audio_player.h"
#include "battle/bertahan.h"
#include "battle/penyerang.h"
#include "battle/spawner.h"
#include "platform/core/engine.h"

namespace brawl {

namespace {
// Puts an AI-driven fighter on a side and counts the health it loses. Either SetBecome method
// builds a team object for its tags, points the melee AI's detection and hits at the enemy tags,
// and records the side's name. Damage later reads that name to tell the Spawner which side lost a
// fighter, so a side must be chosen before a death can be counted. ListText only serves the log.
std::string ListText(const std::vector<std::string>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + list[i];
  return out + "]";
}
}  // namespace

void CharacterProperty::Awake() { Bind(true); }

void CharacterProperty::SetBecomePenyerang() {
  Penyerang team;
  if (melee::MeleeAIController* m = ControlMelee.get()) {
    m->SetDetectionTags(team.enemyTag);
    m->SetMeleeHitTags(team.enemyTag);
  }
  SetCharacterTag(team.myTag);
  if (Image* bar = HpBar.get()) bar->color = {0, 1, 0, 1};
  type = "penyerang";
}

void CharacterProperty::SetBecomeBertahan() {
  Bertahan team;
  melee::MeleeAIController* m = ControlMelee.get();
  if (m) m->SetDetectionTags(team.enemyTag);
  engine().log().Info("SetBecomeBertahan " + ListText(team.enemyTag));
  if (m) m->SetMeleeHitTags(team.enemyTag);
  SetCharacterTag(team.myTag);
  if (Image* bar = HpBar.get()) bar->color = {1, 0, 1, 1};
  type = "bertahan";
}

void CharacterProperty::Damage(const melee::Damage& damage) {
  hpLeft -= static_cast<float>(damage.damageValue);
  // Dividing as floats keeps the fraction: 30 off a full 100 leaves hpLeft at 70 and hpPercent at
  // 0.7.
  hpPercent = hpLeft / static_cast<float>(_maxValue);
  engine().log().Info("Damaged damage.damageValue " + std::to_string(damage.damageValue));
  if (Image* bar = HpBar.get()) bar->SetFillAmount(hpPercent);
  AudioPlayer* sound = AudioPlayer::instance(engine()).get();
  if (hpPercent > 0) {
    if (sound) sound->Playhitted();
    return;
  }
  if (GameObject* canvas = CanvasCharacter.get()) canvas->SetActive(false);
  if (sound)
    if (AudioSource* mati = sound->mati.get()) mati->Play();
  // Blows after death, or on a fighter with no side, still update the bar and play the death sound
  // but stop here, so the Spawner is not told twice.
  if (alreadDead || type.empty()) {
    engine().log().Info("already Die");
    return;
  }
  if (Spawner* spawner = Spawner::instance(engine()).get()) {
    if (type == "bertahan")
      spawner->BertahanMati();
    else
      spawner->PenyerangMati();
  }
  engine().log().Info("char Die  " + type + " " + gameObject().name());
  alreadDead = true;
}

}  // namespace brawl
