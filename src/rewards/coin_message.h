// The coin service's message: "user_win:amount:user_lose" in decimal, unframed, one per connection.
#pragma once

#include <string>

namespace brawl {

inline std::string CoinMessage(int user_win, int amount, int user_lose) {
  return std::to_string(user_win) + ":" + std::to_string(amount) + ":" + std::to_string(user_lose);
}

}  // namespace brawl
