// `brawl replay`: plays a battle's replay again headless and compares the deaths and the outcome with the recorded
// ones; `--check DIR` does so for every replay in a folder, on every core.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/replay.h"

namespace brawl::app {

struct ReplayOptions {
  std::string file;      // one replay
  std::string checkDir;  // or every *.json in this folder
  int jobs = 0;          // 0: every core
  double limitSeconds = 600;
};

// What a replay played again gave.
struct Replayed {
  bool started = false;  // both teams stood on the field
  int result = -1;
  std::int64_t steps = 0;
  std::vector<protocol::ReplayDeath> deaths;
};

Replayed PlayReplay(const protocol::Replay& replay, double limitSeconds);
// The first way in which the replayed battle differs from the recorded one; nullopt when they agree.
std::optional<std::string> FirstDifference(const protocol::Replay& recorded, const Replayed& replayed);

}  // namespace brawl::app
