// The coin service's wire. The game opens one TCP connection per grant and sends one message,
// "user_win:amount:user_lose" in decimal, unframed (the service takes the end of the data, or a pause, as its end;
// a line end after it is tolerated); the service answers one line and closes:
//   "OK credited <amount> to <player> balance <coins>\n"   the grant was settled
//   "REFUSED <reason>\n"                                   it was not
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brawl::protocol::coin {

// The most bytes of a message the service reads; a longer one is refused.
inline constexpr std::size_t kMaxMessage = 64;

struct CoinMessage {
  int user_win = 0;
  int amount = 0;
  int user_lose = 0;
  friend bool operator==(const CoinMessage&, const CoinMessage&) = default;
};

std::string WriteMessage(const CoinMessage& message);
// Nothing unless the text is exactly three decimal 32-bit integers joined by ':' (one "\n", or "\r\n", may end it).
std::optional<CoinMessage> ReadMessage(std::string_view text);

struct CoinAnswer {
  enum class Kind {
    Credited,    // "OK credited ..." with its three numbers
    Refused,     // "REFUSED ...": `text` is the reason as sent (it may be empty)
    Unreadable,  // anything else: `text` is the line as received
  };
  Kind kind = Kind::Unreadable;
  long long amount = 0, player = 0, balance = 0;  // as sent, before any check (Credited)
  std::string text;
  friend bool operator==(const CoinAnswer&, const CoinAnswer&) = default;
};

std::string WriteCredited(int amount, int player, int balance);
std::string WriteRefused(std::string_view reason);
// Line ends and spaces at the end are not part of the answer.
CoinAnswer ReadAnswer(std::string_view text);

}  // namespace brawl::protocol::coin
