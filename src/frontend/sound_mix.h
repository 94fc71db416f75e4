// The mix of the game's sounds: how loud each clip plays against the others, and the limiter on the sum that
// keeps the output from clipping however many voices sound at once. No SDL here: the mixer's callback feeds it.
#pragma once

#include <atomic>
#include <string_view>

namespace brawl::frontend {

// The gain a clip plays at (before the source's own volume and the master volume): music sits under the cues,
// the crowd and the blasts under the hits. Every clip file is made at the same peak, so this is the balance.
float ClipGain(std::string_view clip);

// A peak limiter on interleaved float samples: the master gain first, then whatever further gain keeps every
// sample within the ceiling. The gain drops at once on a peak and recovers over `releaseSeconds`.
class Limiter {
 public:
  explicit Limiter(int sampleRate, float ceiling = 0.89f, float releaseSeconds = 0.25f);
  void SetMasterGain(float gain) { master_.store(gain, std::memory_order_relaxed); }
  float masterGain() const { return master_.load(std::memory_order_relaxed); }
  // Frames of `channels` samples each, changed in place.
  void Process(float* samples, int frames, int channels);
  float ceiling() const { return ceiling_; }
  // The limiter's own gain now (1 when it holds nothing back).
  float gain() const { return gain_; }

 private:
  float ceiling_;
  float release_;  // share of the gap to full gain recovered per frame
  float gain_ = 1.0f;
  std::atomic<float> master_{1.0f};  // set from the game's thread, read on the sound thread
};

}  // namespace brawl::frontend
