// Env: the game server's base URL setting.
#pragma once

#include <string>

namespace brawl {

struct Env {
  // Without a trailing slash; every request URL is this followed by the endpoint's path.
  static std::string base_url;
  static constexpr const char* kDefaultBaseUrl = "http://127.0.0.1:3000";
  // Sets base_url, dropping trailing slashes.
  static void SetBaseUrl(std::string url);
};

}  // namespace brawl
