// PlayerProperty: its side, and where its death differs from an AI fighter's.
#include "battle/player_property.h"

#include "battle/audio_player.h"
#include "platform/core/engine.h"
#include "platform/log/float_text.h"

namespace brawl {

void PlayerProperty::Awake() { Bind(false); }

void PlayerProperty::Start() { team = Team::Penyerang; }

std::string PlayerProperty::DamagedLine(int value) const {
  return "PlayerProperty Damaged damage.damageValue " + std::to_string(value) + " hpPercent " + FloatText(hpPercent);
}

// The player's health bar stays up when it dies.
void PlayerProperty::ShowDeath(AudioPlayer* sound) {
  if (sound) sound->Playmati();
}

// Always an attacker's death.
void PlayerProperty::ReportDeath(const melee::Damage& damage) {
  engine().log().Info("PlayerProperty penyerangMati()");
  FighterBase::ReportDeath(damage);
}

}  // namespace brawl
