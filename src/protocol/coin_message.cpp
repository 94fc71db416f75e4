/*
 * Converts coin grants and the service's answers to text and back, keeping no state between calls.
 * Grants are split at the colons and each part must parse, or the reader returns nothing. Answers
 * are consumed from the front of a view, fixed words and numbers in turn, and text that does not
 * fit is returned as unreadable. The words in WriteCredited and WriteRefused must stay identical
 * to those ReadAnswer expects.
 */
#include "protocol/coin_message.h"

#include <vector>

#include "protocol/numbers.h"

namespace brawl::protocol::coin {
namespace {

// A decimal number of at most 12 characters (a "-" first allowed), taken off the front of `rest`.
bool TakeNumber(std::string_view& rest, long long& out) {
  // The cap keeps std::stoll within range, so it cannot throw. Of 13 digits the last stays in
  // `rest`, where the next expected word then fails to match.
  std::size_t n = 0;
  if (n < rest.size() && rest[n] == '-') ++n;
  const std::size_t digits = n;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9' && n < 12) ++n;
  if (n == digits) return false;
  out = std::stoll(std::string(rest.substr(0, n)));
  rest.remove_prefix(n);
  return true;
}

bool TakeWord(std::string_view& rest, std::string_view word) {
  // On a mismatch `rest` is untouched, so ReadAnswer can try the other form from the start.
  if (rest.substr(0, word.size()) != word) return false;
  rest.remove_prefix(word.size());
  return true;
}

}  // namespace

std::string WriteMessage(const CoinMessage& m) {
  return std::to_string(m.user_win) + ":" + std::to_string(m.amount) + ":" + std::to_string(m.user_lose);
}

std::optional<CoinMessage> ReadMessage(std::string_view m) {
  if (!m.empty() && m.back() == '\n') m.remove_suffix(1);  // tolerated from hand-typed tests
  if (!m.empty() && m.back() == '\r') m.remove_suffix(1);
  std::vector<std::string_view> parts;
  // Empty parts are kept: "1:2:" yields three parts, the last empty, while "1:2" yields two and is
  // refused below.
  for (std::size_t p = 0;;) {
    auto c = m.find(':', p);
    parts.push_back(m.substr(p, c == std::string_view::npos ? std::string_view::npos : c - p));
    if (c == std::string_view::npos) break;
    p = c + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  auto win = ParseInt32(parts[0]), amount = ParseInt32(parts[1]), lose = ParseInt32(parts[2]);
  if (!win || !amount || !lose) return std::nullopt;
  return CoinMessage{*win, *amount, *lose};
}

std::string WriteCredited(int amount, int player, int balance) {
  return "OK credited " + std::to_string(amount) + " to " + std::to_string(player) + " balance " +
         std::to_string(balance) + "\n";
}

std::string WriteRefused(std::string_view reason) { return "REFUSED " + std::string(reason) + "\n"; }

CoinAnswer ReadAnswer(std::string_view answer) {
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' '))
    answer.remove_suffix(1);
  CoinAnswer a;
  std::string_view rest = answer;
  if (TakeWord(rest, "REFUSED")) {
    a.kind = CoinAnswer::Kind::Refused;
    // Drops only the one separating space; a bare "REFUSED" gives an empty reason.
    a.text = std::string(rest.substr(rest.empty() || rest[0] != ' ' ? 0 : 1));
    return a;
  }
  // Evaluated left to right, each step taking its piece off `rest`; the final test rejects
  // anything after the balance.
  if (TakeWord(rest, "OK credited ") && TakeNumber(rest, a.amount) && TakeWord(rest, " to ") &&
      TakeNumber(rest, a.player) && TakeWord(rest, " balance ") && TakeNumber(rest, a.balance) && rest.empty()) {
    a.kind = CoinAnswer::Kind::Credited;
    return a;
  }
  // Built afresh because a failed match may have left numbers in `a`.
  return CoinAnswer{CoinAnswer::Kind::Unreadable, 0, 0, 0, std::string(answer)};
}

}  // namespace brawl::protocol::coin
