// PlayerProperty damage handling.
#include "battle/player_property.h"


#include "battle/audio_player.h"
#include "battle/spawner.h"
#include "platform/core/engine.h"
#include "platform/log/float_text.h"

namespace brawl {

void PlayerProperty::Awake() { Bind(false); }

void PlayerProperty::Start() { type = "penyerang"; }

void PlayerProperty::Damage(const melee::Damage& damage) {
  hpLeft -= static_cast<float>(damage.damageValue);
  hpPercent = hpLeft / static_cast<float>(_maxValue);
  engine().log().Info("PlayerProperty Damaged damage.damageValue " + std::to_string(damage.damageValue) +
                      " hpPercent " + FloatText(hpPercent));
  if (Image* bar = HpBar.get()) bar->SetFillAmount(hpPercent);
  AudioPlayer* sound = AudioPlayer::instance(engine()).get();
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
  if (Spawner* spawner = Spawner::instance(engine()).get()) spawner->PenyerangMati();
  engine().log().Info("char Die  " + type + " " + gameObject().name());
  alreadDead = true;
}

}  // namespace brawl
