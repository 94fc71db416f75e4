// PlayerProperty damage handling.
#include "battle/player_property.h"

#include <charconv>

#include "battle/audio_player.h"
#include "battle/spawner.h"
#include "platform/core/engine.h"

namespace brawl {

namespace {
// Shortest text that reads back as the same float ("0.7", "-0.1").
std::string HpText(float value) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}
}  // namespace

void PlayerProperty::Awake() { Bind(false); }

void PlayerProperty::Start() { type = "penyerang"; }

void PlayerProperty::Damage(const melee::Damage& damage) {
  hpLeft -= static_cast<float>(damage.damageValue);
  hpPercent = hpLeft / static_cast<float>(_maxValue);
  engine().log().Info("PlayerProperty Damaged damage.damageValue " + std::to_string(damage.damageValue) +
                      " hpPercent " + HpText(hpPercent));
  if (Image* bar = HpBar.get()) bar->SetFillAmount(hpPercent);
  AudioPlayer* sound = AudioPlayer::instance.get();
  if (hpPercent > 0) {
    if (sound) sound->Playhitted();
    return;
  }
  if (sound) sound->Playmati();
  if (alreadDead || type.empty()) {
    engine().log().Info("already Die");
    return;
  }
  engine().log().Info("PlayerProperty penyerangMati()");
  if (Spawner* spawner = Spawner::instance.get()) spawner->PenyerangMati();
  engine().log().Info("char Die  " + type + " " + gameObject().name());
  alreadDead = true;
}

}  // namespace brawl
