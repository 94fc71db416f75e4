// Query string and url-encoded form fields.
#include "server/web/form_fields.h"

namespace brawl::web {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string url_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t k = 0; k < s.size(); ++k) {
    const char c = s[k];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && k + 2 < s.size() && hex(s[k + 1]) >= 0 && hex(s[k + 2]) >= 0) {
      // For "%2F" this is 2 * 16 + 15 = 47, the byte of '/'. The two digits are then skipped, so
      // they are not copied as well.
      out.push_back(static_cast<char>(hex(s[k + 1]) * 16 + hex(s[k + 2])));
      k += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Pairs are split before they are decoded, so an encoded "%26" or "%3D" stays inside its name or
// value. Repeated names are all kept, as the output is a multimap.
void parse_fields(std::string_view text, std::multimap<std::string, std::string>& out) {
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first '=' separates: "a=b=c" gives the field a with the value "b=c".
    auto eq = pair.find('=');
    if (eq == std::string_view::npos)
      out.emplace(url_decode(pair), std::string());
    else
      out.emplace(url_decode(pair.substr(0, eq)), url_decode(pair.substr(eq + 1)));
  }
}

}  // namespace brawl::web
