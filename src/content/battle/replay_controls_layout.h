// Layout of the playback controls over a watched replay.
#pragma once

#include <cstdint>
#include <vector>

#include "battle/replay_controls.h"

namespace brawl {

class Engine;

// Names the tests find the controls by.
namespace replay_ui {
inline constexpr const char* kCanvas = "ReplayCanvas";
inline constexpr const char* kBar = "ReplayBar";
inline constexpr const char* kPause = "ReplayPause";
inline constexpr const char* kRestart = "ReplayRestart";
inline constexpr const char* kPreviousDeath = "ReplayPreviousDeath";
inline constexpr const char* kNextDeath = "ReplayNextDeath";
inline constexpr const char* kClose = "ReplayClose";
inline constexpr const char* kDifference = "ReplayDifference";
inline constexpr const char* kTimeline = "ReplayTimeline";
// The speed buttons are kSpeed followed by their number, 0 the slowest.
inline constexpr const char* kSpeed = "ReplaySpeed";
}  // namespace replay_ui

// A canvas of its own, drawn over the battle's (its Close is the last-drawn way back, so Escape closes the player):
// a bar along the bottom with the timeline and its death marks over a battle of `length` steps, the time and
// speed, and the buttons; the difference from the recording above it; a note under the clock.
ReplayControls* BuildReplayControls(Engine& e, const std::vector<ReplayMark>& marks, std::int64_t length);

}  // namespace brawl
