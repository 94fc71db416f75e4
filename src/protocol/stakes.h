// What a battle's result moves on the game server, as its rules apply them by default. The battle's HUD and
// result panel show these to the player; the server's own options start from the same figures.
#pragma once

namespace brawl::protocol::stakes {

inline constexpr int kAttackCost = 50;     // coins an attack needs to start, and what a lost attack takes at most
inline constexpr int kWinReward = 100;     // what a won attack pays the attacker
inline constexpr int kDefenceReward = 25;  // what a defender gains when an attack on them fails

}  // namespace brawl::protocol::stakes
