// The preference store keys and the protected credential entry, in one place.
#pragma once

#include <string>

#include "gateway/session_keys.h"  // the stored player and session, kept by the gateway

namespace brawl::keys {

inline constexpr const char* kFixingRegister = "fixing_register";
inline constexpr const char* kPlayerName = "player_name";
inline constexpr const char* kPlayerEmail = "player_email";
inline constexpr const char* kPlayerCoin = "player_coin";
inline constexpr const char* kGameMode = "game_mode";
inline constexpr const char* kLastSelectedSchool = "last_selected_school";
inline constexpr const char* kLastSelectedSchoolPlayerId = "last_selected_school_player_id";
inline constexpr const char* kCustomPos = "custom_pos";
inline constexpr const char* kMisi1 = "misi1";
// 1 once the tutorial has been shown after the first sign-up (Help shows it again).
inline constexpr const char* kTutorialSeen = "tutorial_seen";
// The history id of the newest lost defence the player was told of at start (never told again).
inline constexpr const char* kDefenceTold = "defence_told";
// The name of the player chosen to attack, stored beside their id for the battle's display.
inline constexpr const char* kLastOpponentName = "last_opponent_name";

// Keys made of a prefix and a slot or index number in decimal.
inline std::string Card(int slot) { return "card_" + std::to_string(slot); }
inline std::string CharPosition(int slot) { return "char_position_" + std::to_string(slot); }
inline constexpr const char* kPosAttackCardPrefix = "pos_attack_card_";
inline std::string PosAttackCard(int index) { return kPosAttackCardPrefix + std::to_string(index); }

// An identity the server no longer knows is kept under its keys with this prefix (and the password under
// the credential entry with it) when the player signs up afresh.
inline constexpr const char* kAsidePrefix = "aside_";

// Game modes.
inline constexpr const char* kModeSchool = "school";
inline constexpr const char* kModeRandom = "random";

// The one entry of the protected credential storage.
inline constexpr const char* kPlayerPassword = "player_password";

}  // namespace brawl::keys
