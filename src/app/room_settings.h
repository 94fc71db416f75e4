// Where the program's room client connects: --room-host (default: the game server's host) and --room-port.
#pragma once

#include <string>

#include "app/options.h"

namespace brawl {
class Engine;
}

namespace brawl::app {

// "http://host:3000/x" -> "host" ("[::1]" loses its brackets); empty when the URL names none.
std::string HostOfUrl(const std::string& url);
// Sets the engine's room client from the options; the scene "Main" is registered by the caller.
void ApplyRoomSettings(Engine& engine, const AppOptions& options);

}  // namespace brawl::app
