// AudioSource: a sound cue that tracks whether it is playing against its clip's length; the window plays it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/component.h"
#include "platform/time/clock.h"

namespace brawl {

// A sound asset by name, with its length in seconds.
struct AudioClip {
  std::string name;
  double length = 1.0;
};

class AudioSource : public Component {
 public:
  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  bool playOnAwake = false;
  float volume = 1.0f;

  // Starts the clip from its beginning (a playing one restarts); nothing without a clip.
  void Play();
  void Stop();
  bool isPlaying() const;
  // How many times playback started; the window starts a voice each time it changes.
  std::uint64_t playCount() const { return playCount_; }
  // Seconds since the last start (0 when never started).
  double time() const;

  void Start() override;

 private:
  bool playing_ = false;
  Micros startedAt_ = 0;
  std::uint64_t playCount_ = 0;
};

}  // namespace brawl
