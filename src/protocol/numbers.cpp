/*
 * Parses by checking the form first, then the value in 64 bits, then the 32-bit range.
 */
#include "protocol/numbers.h"

#include <charconv>
#include <cstdint>

namespace brawl::protocol {

std::optional<int> ParseInt32(std::string_view s) {
  // The longest value, -2147483648, has 11 characters; 11 digits cannot overflow the 64-bit parse.
  if (s.empty() || s.size() > 11) return std::nullopt;
  std::size_t digits_at = s[0] == '-' ? 1 : 0;
  if (digits_at == s.size()) return std::nullopt;
  for (std::size_t k = digits_at; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  // 2147483648 passes the length check and stops here.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace brawl::protocol
