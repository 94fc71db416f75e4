// Whether the player has anyone to send into a battle: the six squad slots as the battle scene reads them
// (the preference copy "card_0".."card_5"; 0 or absent is an empty slot).
#pragma once

namespace brawl {

class Engine;

bool SquadIsEmpty(Engine& engine);

// Said instead of starting a battle that would have nobody on the attacking side.
inline constexpr const char* kEmptySquadMessage =
    "Your squad is empty.\nPut at least one fighter in it on the Squad screen.";
// The same on the map, where the Squad screen is one step away on the menu.
inline constexpr const char* kEmptySquadMapMessage =
    "Your squad is empty.\nGo Back to the menu and put a fighter in it on the Squad screen.";

}  // namespace brawl
