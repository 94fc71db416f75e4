// SoundOutput: plays every AudioSource through SDL2_mixer (start, restart, loop, stop); silent without a device.
// Voices are mixed in float, each at its clip's gain (sound_mix.h), and the sum goes through a limiter at the
// player's master volume (AudioSettings), so the output never clips.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

struct Mix_Chunk;

namespace brawl {
class Engine;
class AudioSource;
}  // namespace brawl

namespace brawl::frontend {

class Limiter;

class SoundOutput {
 public:
  explicit SoundOutput(Engine& engine);
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  bool open() const { return open_; }
  // The limiter on the mixed output (null when the device did not give float samples).
  const Limiter* limiter() const { return limiter_.get(); }
  // Starts the voices of sources that (re)started since the last call and stops those that stopped.
  void Update();

 private:
  struct Voice {
    unsigned long long playCount = 0;
    int channel = -1;
    bool playing = false;
  };
  Mix_Chunk* Chunk(const std::string& name);
  static void PostMix(void* self, unsigned char* stream, int bytes);
  Engine& engine_;
  bool open_ = false;
  int channels_ = 2;
  std::unique_ptr<Limiter> limiter_;
  std::map<std::string, Mix_Chunk*> chunks_;
  std::set<std::string> missing_;
  std::map<const AudioSource*, Voice> voices_;
};

}  // namespace brawl::frontend
