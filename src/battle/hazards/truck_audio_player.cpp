// Truck sounds.
#include "battle/hazards/truck_audio_player.h"

#include "platform/render/audio_source.h"

namespace brawl {

// Plays the truck's sounds: a running engine is left alone, horn and brake play on every call,
// unset sources are skipped.
void TruckAudioPlayer::PlayEngine() {
  if (auto* s = engine.get(); s && !s->isPlaying()) s->Play();
}

void TruckAudioPlayer::PlayHorn() {
  if (auto* s = horn.get()) s->Play();
}

void TruckAudioPlayer::PlayRem() {
  if (auto* s = rem.get()) s->Play();
}

}  // namespace brawl
