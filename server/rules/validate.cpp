// Field checks shared by the HTTP endpoints, the coin service and the seed data.
#include "server/rules/validate.h"

#include "protocol/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace brawl::rules {

// Decides whether numbers, texts and formation positions are well formed before other code uses
// them. Nothing here throws: bad input gives an empty optional or false, and the caller picks the
// error.
std::optional<int> parse_int32(std::string_view s) { return protocol::ParseInt32(s); }

bool is_clean_text(std::string_view s, std::size_t max_bytes) {
  if (s.size() > max_bytes) return false;
  std::size_t k = 0;
  while (k < s.size()) {
    auto c = static_cast<unsigned char>(s[k]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f) return false;
      ++k;
      continue;
    }
    // n is the number of continuation bytes the lead byte announces, and cp starts with the lead
    // byte's own payload bits.
    int n;
    std::uint32_t cp;
    if ((c & 0xe0) == 0xc0) {
      n = 1;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      n = 2;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      n = 3;
      cp = c & 0x07;
    } else
      return false;
    if (k + static_cast<std::size_t>(n) >= s.size()) return false;  // truncated sequence
    for (int j = 1; j <= n; ++j) {
      auto d = static_cast<unsigned char>(s[k + static_cast<std::size_t>(j)]);
      if ((d & 0xc0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9. C2 85 gives
      // 0x85, a control character that the range test below refuses.
      cp = (cp << 6) | (d & 0x3f);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not text.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff) || (cp >= 0x80 && cp < 0xa0))
      return false;
    k += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

std::optional<std::pair<float, float>> parse_position(std::string_view s) {
  auto colon = s.find(':');
  if (colon == std::string_view::npos || s.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  auto num = [](std::string_view t) -> std::optional<float> {
    if (t.empty()) return std::nullopt;
    float v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The number must fill the whole text, so "1.5x" fails. from_chars also accepts "inf" and
    // "nan", which is why isfinite is needed.
    if (ec != std::errc{} || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  };
  auto x = num(s.substr(0, colon));
  auto y = num(s.substr(colon + 1));
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

}  // namespace brawl::rules
