// Runs a test game's frames while HTTP requests are in flight, waiting on their sockets between frames.
#pragma once

#include <chrono>
#include <functional>

#include "platform/net/http_client.h"
#include "support/test_game.h"

namespace brawl::testing {

// Frames run on the fixed step; between frames the client waits up to 2 ms for socket activity,
// so a real server gets real time to answer. False when `wall` passed first.
inline bool RunFramesUntil(TestGame& game, const std::function<bool()>& done,
                           std::chrono::milliseconds wall = std::chrono::seconds(10)) {
  auto& client = game.engine().Service<HttpClient>();
  auto until = std::chrono::steady_clock::now() + wall;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    client.Wait(2);
    game.RunFrames(1);
  }
  return true;
}

}  // namespace brawl::testing
