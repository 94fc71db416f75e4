// The preference keys of the stored player and session, which the gateway reads and writes itself; the
// game's other keys are in account/pref_keys.h, which includes these.
#pragma once

namespace brawl::keys {

inline constexpr const char* kPlayerId = "player_id";
// A write was refused for want of a session while no game manager ran: refresh the login at the next start.
inline constexpr const char* kNeedRefresh = "need_refresh";
// When the stored session lapses, in seconds since 1970 (decimal text), as the server set it.
inline constexpr const char* kSessionExpiresAt = "session_expires_at";

}  // namespace brawl::keys
