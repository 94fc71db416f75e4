// A replay the player asked to watch from inside the game (the history's Watch, the defence message): an engine
// service the menu fills; the window session plays it on an engine of its own, with the playback controls, and
// returns to the scene it left.
#pragma once

#include <optional>

#include "protocol/replay.h"

namespace brawl::battle {

struct ReplayWatchRequest {
  std::optional<protocol::Replay> replay;
};

}  // namespace brawl::battle
