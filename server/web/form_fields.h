// The fields of a query string or an application/x-www-form-urlencoded body.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace brawl::web {

// "+" as a space and "%XX" as its byte; a "%" without two hex digits after it stays as it is.
std::string url_decode(std::string_view s);

// "a=1&b=2" into the fields, decoded; a pair without "=" is a field with an empty value, an empty pair is none.
void parse_fields(std::string_view text, std::multimap<std::string, std::string>& out);

}  // namespace brawl::web
