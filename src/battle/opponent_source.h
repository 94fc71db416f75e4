// OpponentSource: the opponent records of a game played without a server (the balance lab). The battle
// controller reads the answer text from here, instead of asking the server, and maps it the same way.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brawl {

struct OpponentSource {
  // The "/players/getmusuhdata" answer body for an opponent id; no text reads as a failed request.
  std::function<std::optional<std::string>(int opponentId)> answer;
};

}  // namespace brawl
