// A battle's replay: everything that decides a seeded battle (the seed, the squad and its upgrades, the opponent's
// record as served, the attack formation, every drag of the countdown and the player's keys per fixed step) and the
// outcome it had, in a small versioned JSON text. The game writes one per battle; `brawl replay` plays it again and
// compares.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brawl::protocol {

inline constexpr int kReplayFormat = 1;

struct ReplayDrag {
  std::int64_t step = 0;  // fixed steps after the spawn
  int slot = 0;
  float x = 0, y = 0, z = 0;
  friend bool operator==(const ReplayDrag&, const ReplayDrag&) = default;
};

// Keys held for `steps` fixed steps in a row, as a bit mask (one bit per key of the keyboard, and
// kKeyboardAttached while a player is at the keys at all).
inline constexpr std::uint32_t kKeyboardAttached = 1u << 31;
struct ReplayKeys {
  std::int64_t steps = 0;
  std::uint32_t mask = 0;
  friend bool operator==(const ReplayKeys&, const ReplayKeys&) = default;
};

struct ReplayDeath {
  std::string side;  // "attack" or "defend"
  int slot = -1;
  int character = 0;
  std::string cause;  // "fight", "truck", "bomb", "ground"
  std::int64_t step = 0;
  friend bool operator==(const ReplayDeath&, const ReplayDeath&) = default;
};

struct Replay {
  int format = kReplayFormat;
  std::string build;  // the game build that recorded it
  std::uint64_t runSeed = 1;
  int battleNumber = 1;  // the battle's number in its run: with runSeed it gives the battle's seed
  std::string mode = "random";
  int attackerId = 0, defenderId = 0, schoolId = 0;
  std::array<int, 6> squad{};
  std::vector<std::pair<int, int>> upgrades;   // character -> weapon damage the attackers got
  std::array<std::string, 6> attackFormation;  // stored "x:y:z" per slot at the battle's start ("" none)
  std::array<std::string, 6> customPositions;  // "char_position_" texts ("" none)
  std::string opponent;                        // the opponent's record, as its answer text
  bool keyboard = false;                       // a player was at the keys when the teams were spawned
  std::vector<ReplayDrag> drags;
  std::vector<ReplayKeys> keys;
  // The outcome: 1 won, 0 lost, -1 undecided.
  int result = -1;
  bool forfeited = false;
  std::int64_t forfeitStep = -1;
  std::int64_t steps = 0;  // spawn to the deciding death
  std::vector<ReplayDeath> deaths;
};

std::string WriteReplay(const Replay& replay);
// Nullopt with the reason in `why` for a text that is no replay of a known format.
std::optional<Replay> ReadReplay(const std::string& text, std::string& why);

// Adds one fixed step of keys to a run-length list.
void AppendKeys(std::vector<ReplayKeys>& runs, std::uint32_t mask);
// The keys held at a step (0 past the end).
std::uint32_t KeysAt(const std::vector<ReplayKeys>& runs, std::int64_t step);

}  // namespace brawl::protocol
