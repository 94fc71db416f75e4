// BattleRecorder: writes the battle's replay as it is fought — what the battle was started from, each drag of the
// countdown and the player's keys per fixed step — and, once the outcome is decided, the outcome itself; the
// replay is then kept on the replay shelf (the data directory's last N), when the game has one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "protocol/replay.h"

namespace brawl {

class Spawner;

// Where replays are kept and how many (set up by the program; absent in tests and the balance lab).
struct ReplayShelf {
  std::filesystem::path dir;
  int keep = 50;
  // Keeps `text` as a new replay and drops the oldest past `keep`; the file's path, or nullopt when it could not be
  // written.
  std::optional<std::filesystem::path> Put(const std::string& text, const std::string& name) const;
};

// The build that recorded a replay: a replay from another build may play out differently.
const char* GameBuild();

class BattleRecorder : public Component {
 public:
  void Awake() override;
  void FixedUpdate() override;

  const protocol::Replay& replay() const { return replay_; }
  bool finished() const { return finished_; }
  // Where the finished replay was kept, when it was.
  const std::optional<std::filesystem::path>& kept() const { return kept_; }

 private:
  void Begin(Spawner& spawner);
  void Finish(Spawner& spawner);
  protocol::Replay replay_;
  Ref<Spawner> spawner_;
  bool recording_ = false, finished_ = false;
  std::optional<std::filesystem::path> kept_;
};

}  // namespace brawl
