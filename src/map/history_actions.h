// What a past battle offers the player: watching its replay again (the server's copy, or the one this device
// kept of its own attacks) and revenge on the player who attacked them. The history rows and the defence message
// both use these.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gateway/replay_uploads.h"
#include "platform/time/routine.h"
#include "protocol/records.h"
#include "protocol/replay.h"

namespace brawl {

class Engine;

// The revenge attack: the usual coin check and empty-squad check, then the attacker is the opponent of a battle
// fought as the random opponent's is (game mode "random": the defenders are fetched for that player and the
// result is reported without a defender, which the server settles against the player it served).
enum class RevengeStart { Started, NotEnoughCoin, EmptySquad, NoGameManager, NoAttacker };
RevengeStart StartRevenge(Engine& engine, int attackerId, const std::string& attackerName);

// How a Watch ended.
enum class WatchState { Idle, Fetching, Watching, Failed };
inline constexpr const char* kReplayUnavailableMessage = "This replay could not be loaded. Try again later.";

// Hands the replay to the window, which plays it and comes back (battle::ReplayWatchRequest).
void WatchReplay(Engine& engine, protocol::Replay replay);
// The replay in this device's file, or nothing (with the reason in `why`).
std::optional<protocol::Replay> ReadLocalReplay(const std::string& file, std::string& why);
// Fetches the server's replay `replayId` (when above 0), else reads `localFile`, and watches it; a fetch that
// fails falls back to the file when there is one. Runs as a child of the calling routine.
Routine FetchAndWatch(Engine& engine, int replayId, std::string localFile, WatchState& state);

// A history date ("YYYY-MM-DD HH:MM:SS", UTC) in seconds since 1970; nullopt for any other text.
std::optional<long> ParseHistoryDate(const std::string& date);
// The replay this device kept of the player's own attack shown by `battle`: the one whose upload the server
// named with that history row, else a settled replay of the same attacker, defender (0 for a random battle) and
// result settled within ten minutes of the row's date, the nearest first. Files in `taken` are passed over; the
// one returned is added to it.
std::string LocalReplayFor(const std::vector<replay_uploads::Entry>& kept, const History& battle, int me,
                           std::set<std::string>& taken);

}  // namespace brawl
