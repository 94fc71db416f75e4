// The names the fighters' animators are driven and drawn by: the states the templates declare, the poses the
// window draws for them, and the parameters the game sets. Declared once here for every side of that contract.
#pragma once

namespace brawl::anim {

// States.
inline constexpr const char* kIdle = "Idle";
inline constexpr const char* kWalk = "Walk";
inline constexpr const char* kAttack = "Attack";
inline constexpr const char* kHit = "Hit";
inline constexpr const char* kVictory = "Victory";
inline constexpr const char* kHitByCar = "hitbycar";
// Boolean parameters.
inline constexpr const char* kMoving = "Moving";
inline constexpr const char* kKilledByCar = "KilledByCar";

}  // namespace brawl::anim
