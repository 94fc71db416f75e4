// SoundOutput: plays every AudioSource through SDL2_mixer (start, restart, loop, stop); silent without a device.
#pragma once

#include <map>
#include <set>
#include <string>

struct Mix_Chunk;

namespace brawl {
class Engine;
class AudioSource;
}  // namespace brawl

namespace brawl::frontend {

class SoundOutput {
 public:
  explicit SoundOutput(Engine& engine);
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  bool open() const { return open_; }
  // Starts the voices of sources that (re)started since the last call and stops those that stopped.
  void Update();

 private:
  struct Voice {
    unsigned long long playCount = 0;
    int channel = -1;
    bool playing = false;
  };
  Mix_Chunk* Chunk(const std::string& name);
  Engine& engine_;
  bool open_ = false;
  std::map<std::string, Mix_Chunk*> chunks_;
  std::set<std::string> missing_;
  std::map<const AudioSource*, Voice> voices_;
};

}  // namespace brawl::frontend
