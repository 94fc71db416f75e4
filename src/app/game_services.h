// Wiring of the program's engine services: the player's data directory, the stores, the HTTP client, the server URL.
#pragma once

#include <filesystem>
#include <string>

#include "app/options.h"

namespace brawl {
class Engine;
}

namespace brawl::app {

// The data directory the options name (empty: the default under $XDG_DATA_HOME).
std::filesystem::path DataDirOf(const AppOptions& options);
// The game's log file in the data directory.
inline constexpr const char* kLogFileName = "brawl.log";
// Takes the data directory's lock, sends the log to its log file (the console keeps the error lines, all
// lines with --verbose), adds the preference store, the credential storage and the HTTP client with the
// server's base URL. HTTP time-outs come from BRAWL_HTTP_CONNECT_TIMEOUT_MS and BRAWL_HTTP_TIMEOUT_MS when
// set; the coin service's
// address from the options, its time-outs from BRAWL_COIN_CONNECT_TIMEOUT_MS and BRAWL_COIN_READ_TIMEOUT_MS.
// False (with `why`, one line) when the directory cannot be made or locked, or a store cannot be used.
bool InstallGameServices(Engine& engine, const AppOptions& options, std::string& why);
// Registers every scene of the game: the menu (0), the battle (1), the school map (2, "Map") and the
// sandbox of test aids (3, "Sandbox").
void RegisterGameScenes(Engine& engine);

}  // namespace brawl::app
