// AudioSource playback state on the engine's unscaled clock (sound goes on while the game is paused).
#include "platform/render/audio_source.h"

#include "platform/core/engine.h"

namespace brawl {

void AudioSource::Play() {
  if (!clip) return;
  playing_ = true;
  startedAt_ = engine().time().unscaledMicros();
  ++playCount_;
}

void AudioSource::Stop() { playing_ = false; }

double AudioSource::time() const {
  if (playCount_ == 0) return 0;
  return ToSeconds(engine().time().unscaledMicros() - startedAt_);
}

bool AudioSource::isPlaying() const {
  if (!playing_ || !clip) return false;
  return loop || ToMicros(clip->length) > engine().time().unscaledMicros() - startedAt_;
}

void AudioSource::Start() {
  if (playOnAwake) Play();
}

}  // namespace brawl
