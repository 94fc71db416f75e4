// Form encoding.
#include "platform/net/form.h"

namespace brawl {

// Fields are held as text in a vector, integers being converted on entry, so Encode can pass names
// and values alike through PercentEncode.
void WWWForm::AddField(std::string name, std::string_view value) { fields_.emplace_back(std::move(name), value); }

void WWWForm::AddField(std::string name, std::int64_t value) {
  fields_.emplace_back(std::move(name), std::to_string(value));
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits come first: a space, 0x20, becomes "%20". The unsigned type keeps both
      // indexes within 0 to 15.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string WWWForm::Encode() const {
  std::string out;
  for (const auto& [name, value] : fields_) {
    // A written pair holds at least "=", so only the first finds out empty.
    if (!out.empty()) out += '&';
    out += PercentEncode(name);
    out += '=';
    out += PercentEncode(value);
  }
  return out;
}

}  // namespace brawl
