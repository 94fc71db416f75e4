// Decimal integers as the game's wires carry them: form and query fields, the coin message's fields.
#pragma once

#include <optional>
#include <string_view>

namespace brawl::protocol {

// A 32-bit integer in decimal, with an optional leading "-" and nothing else (no "+", no spaces, at most 11
// characters); nothing for any other text or a value out of range.
std::optional<int> ParseInt32(std::string_view s);

}  // namespace brawl::protocol
