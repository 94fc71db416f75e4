// Checks for every value that arrives from outside: integers, bounded texts, position texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brawl::rules {

// Decimal 32-bit integer with an optional leading "-", nothing else.
std::optional<int> parse_int32(std::string_view s);

// Valid UTF-8 of at most max_bytes bytes without control characters.
bool is_clean_text(std::string_view s, std::size_t max_bytes);

// "x:y" as the formation field stores it; both numbers finite.
std::optional<std::pair<float, float>> parse_position(std::string_view s);

}  // namespace brawl::rules
