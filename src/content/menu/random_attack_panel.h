// Object names of the random-opponent request and its confirmation panel. The main menu's "Random attack"
// control calls CharacterSelectionHelper::AttackRandom on the object named kRandomAttackHelper.
#pragma once

namespace brawl::menu {
inline constexpr const char* kRandomAttackHelper = "CharacterSelectionHelper";
inline constexpr const char* kPanelRandomAttack = "PanelRandomAttack";
inline constexpr const char* kMusuhInfoTxt = "MusuhInfoTxt";
inline constexpr const char* kConfirmRandomAttack = "ConfirmRandomAttack";
inline constexpr const char* kCancelRandomAttack = "CancelRandomAttack";
}  // namespace brawl::menu
