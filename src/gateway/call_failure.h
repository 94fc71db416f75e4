// CallFailure: why a game server call failed, in the words a player can act on.
#pragma once

#include <string>

namespace brawl {

// The URL, the HTTP status (0 when none came) and the client's error text, and the server's own `error`
// text when its refusal carried one.
struct CallFailure {
  std::string url;
  long status = 0;
  std::string error;
  std::string serverError;
  // One line: "HTTP 400 from URL: <server's error>", or "URL: <client's error>" for a network failure.
  std::string Describe() const;
  bool empty() const { return url.empty(); }
};

}  // namespace brawl
