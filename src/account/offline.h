// What a screen says while the server data it shows cannot be had: "<what>: offline — retrying", on the game
// manager's message panel, until the data has loaded again. The data the player last saw stays on screen.
#pragma once

#include <string>

namespace brawl {

class Engine;

inline constexpr const char* kOfflineRetrying = "offline — retrying";
// How long a failed load waits before it asks the server again.
inline constexpr double kOfflineRetrySeconds = 5.0;

// "Squad: offline — retrying" on the message panel.
void ShowOffline(Engine& engine, const std::string& what);
// Hides that message once `what` has loaded (a message shown since is left alone).
void ClearOffline(Engine& engine, const std::string& what);
std::string OfflineText(const std::string& what);

}  // namespace brawl
