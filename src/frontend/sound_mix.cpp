// The balance of the game's clips and the output limiter.
#include "frontend/sound_mix.h"

#include <algorithm>
#include <cmath>

namespace brawl::frontend {

// Sets clip levels and holds the mixed signal under a ceiling. ClipGain looks up a clip by the
// part of its name after the last slash, so "a/hit1" finds "hit1", and unlisted clips get 0.55.
// Limiter::Process carries gain_ from one call to the next, so buffers must arrive in playing
// order.
float ClipGain(std::string_view clip) {
  if (auto slash = clip.rfind('/'); slash != std::string_view::npos) clip.remove_prefix(slash + 1);
  struct Entry {
    std::string_view name;
    float gain;
  };
  static constexpr Entry kMix[] = {
      {"battle_music", 0.30f}, {"menu_music", 0.30f},                           // under everything
      {"sorak", 0.55f},        {"sorak_kalah", 0.55f},                          // the crowd
      {"truck_engine", 0.35f}, {"truck_horn", 0.50f},  {"truck_brake", 0.45f},  // a truck passing
      {"bomb", 0.70f},         {"mati", 0.55f},        {"hit1", 0.55f},        {"hit2", 0.55f},    {"hit3", 0.55f},
      {"ticker", 0.50f},       {"serang", 0.60f},      {"majuin", 0.60f},      {"majuin1", 0.60f}, {"click", 0.50f},
      {"default", 0.50f},      {"error", 0.60f},       {"reward", 0.65f},
  };
  for (const Entry& e : kMix)
    if (e.name == clip) return e.gain;
  return 0.55f;
}

// At 44100 Hz and 0.25 s the share is about 1/11025 per frame, so after 0.25 s some 37% of the gap
// is left.
Limiter::Limiter(int sampleRate, float ceiling, float releaseSeconds)
    : ceiling_(ceiling),
      release_(1.0f - std::exp(-1.0f / (std::max(1e-3f, releaseSeconds) * std::max(1, sampleRate)))) {}

void Limiter::Process(float* samples, int frames, int channels) {
  const float master = masterGain();
  for (int f = 0; f < frames; ++f) {
    float* frame = samples + static_cast<long>(f) * channels;
    float peak = 0;
    for (int c = 0; c < channels; ++c) {
      frame[c] *= master;
      peak = std::max(peak, std::fabs(frame[c]));
    }
    // One gain serves all channels of a frame, which keeps the stereo balance. With a ceiling of
    // 0.89, a peak of 1.78 gives 0.5.
    const float wanted = peak > ceiling_ ? ceiling_ / peak : 1.0f;
    gain_ = wanted < gain_ ? wanted : std::min(wanted, gain_ + (1.0f - gain_) * release_);
    for (int c = 0; c < channels; ++c) frame[c] = std::clamp(frame[c] * gain_, -ceiling_, ceiling_);
  }
}

}  // namespace brawl::frontend
