// `brawl replay`: plays a battle's replay again headless and compares the deaths and the outcome with the recorded
// ones; `--check DIR` does so for every replay in a folder, on every core.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/replay.h"

namespace brawl {
class Engine;
class Spawner;
}  // namespace brawl

namespace brawl::app {

struct ReplayOptions {
  std::string file;         // one replay
  std::string checkDir;     // or every *.json in this folder
  std::string checkServer;  // or every unchecked replay the game server keeps (its operator's verifier)
  int jobs = 0;             // 0: every core
  double limitSeconds = 600;
};

// What a replay played again gave.
struct Replayed {
  bool started = false;  // both teams stood on the field
  int result = -1;
  std::int64_t steps = 0;
  std::vector<protocol::ReplayDeath> deaths;
};

// A replay laid into a fresh engine of its own (the fixed clock, the run's seed), its drags and keys fed in before
// each frame: one Step is one frame and one fixed step. `brawl replay` steps it headless; the window's player steps
// the same run and draws it between steps.
class ReplayRun {
 public:
  explicit ReplayRun(const protocol::Replay& replay, bool echoLog = false);
  ~ReplayRun();
  ReplayRun(const ReplayRun&) = delete;
  ReplayRun& operator=(const ReplayRun&) = delete;

  bool started() const { return spawner() != nullptr; }
  Engine& engine() { return *engine_; }
  Spawner* spawner() const;
  // Fixed steps since the spawn (a death's step is this count when it fell).
  std::int64_t step() const;
  bool decided() const;
  // Game seconds since the battle was laid out.
  double seconds() const;
  // One frame of the battle, unless it is decided or never started.
  void Step();
  // What it gave so far (the outcome once decided).
  Replayed Result() const;

 private:
  const protocol::Replay replay_;
  std::unique_ptr<Engine> engine_;
  Spawner* spawner_ = nullptr;
  double startSeconds_ = 0;
  std::size_t run_ = 0, drag_ = 0;
  std::int64_t inRun_ = 0;
  int pump_ = 0;
};

Replayed PlayReplay(const protocol::Replay& replay, double limitSeconds);
// The first way in which the replayed battle differs from the recorded one; nullopt when they agree.
std::optional<std::string> FirstDifference(const protocol::Replay& recorded, const Replayed& replayed);
// The same while the battle is still being played: the deaths so far, a recorded outcome the replay has gone past,
// and once `replayed` is decided, everything.
std::optional<std::string> DifferenceSoFar(const protocol::Replay& recorded, const Replayed& replayed, bool decided);
// One replay's check in a batch, and the fixed steps it played.
struct CheckVerdict {
  enum class Kind { Agrees, Differs, Error } kind = Kind::Error;
  std::string text;  // the difference or the error
  std::int64_t steps = 0;
  std::string failure;  // what went wrong beside the check itself (its verdict could not be delivered)
};
struct CheckSummary {
  std::vector<CheckVerdict> verdicts;  // in the order of the items
  double seconds = 0;                  // wall time
  std::size_t threads = 0;
};
// Runs `check` on items 0..count-1 on `jobs` threads (0: every core, never more than the items), with a progress
// line while stderr is a terminal.
CheckSummary CheckBatch(std::size_t count, int jobs, const std::function<CheckVerdict(std::size_t)>& check);
// Checks one replay's text: read, played again, compared.
CheckVerdict CheckReplayText(const std::string& text, double limitSeconds, Replayed* replayed = nullptr);
// The closing line: how many agree, the wall time and the speed (replays and simulated seconds per second).
void PrintCheckSummary(const CheckSummary& summary);

// "won", "lost" or "undecided".
std::string ResultText(int result);
// A death as the tools print it.
std::string DeathText(const protocol::ReplayDeath& death);

}  // namespace brawl::app
