// AudioPlayer cues.
#include "battle/audio_player.h"

#include "platform/core/engine.h"

namespace brawl {

namespace {
void Restart(const Ref<AudioSource>& s) {
  if (AudioSource* a = s.get()) a->Play();
}
// A request that comes while the sound is still running is dropped, unlike Restart, which calls
// Play whatever the state.
void PlayUnlessPlaying(const Ref<AudioSource>& s) {
  if (AudioSource* a = s.get(); a && !a->isPlaying()) a->Play();
}
}  // namespace

void AudioPlayer::Awake() {
  // The first live player keeps the slot; one waking later leaves it alone.
  if (!instance(engine())) instance(engine()) = self<AudioPlayer>();
}

void AudioPlayer::PlayTicker() { Restart(ticker); }
void AudioPlayer::Playserang() { PlayUnlessPlaying(serang); }
void AudioPlayer::Playmajuin() { PlayUnlessPlaying(majuin); }
void AudioPlayer::Playmati() { Restart(mati); }
void AudioPlayer::Playsorak() { Restart(sorak); }
void AudioPlayer::PlaysorakKalah() { Restart(sorakKalah); }

void AudioPlayer::Playhitted() {
  // An empty list is a layout error; the hit then stays silent.
  if (hitted.empty()) return;
  const int n = static_cast<int>(hitted.size());
  // A pick that is unset or still playing uses up a try. With one sound in the list both tries
  // land on it, so a hit during it is silent.
  for (int pick = 0; pick < 2; ++pick) {
    AudioSource* s = hitted[engine().random().Range(0, n)].get();
    if (s && !s->isPlaying()) {
      s->Play();
      return;
    }
  }
}

}  // namespace brawl
