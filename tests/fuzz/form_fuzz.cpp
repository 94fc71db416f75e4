// The server's query and form fields (any bytes), and the game's form writer: the fields the server reads,
// written by the game's WWWForm, read back the same.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/net/form.h"
#include "server/web/form_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::multimap<std::string, std::string> fields;
  brawl::web::parse_fields(text, fields);

  // Decoding never makes a text longer: all the fields together hold at most the input's bytes.
  std::size_t bytes = 0;
  for (const auto& [name, value] : fields) bytes += name.size() + value.size();
  FUZZ_CHECK(bytes <= size, "decoded fields longer than their text");
  FUZZ_CHECK(brawl::web::url_decode(text).size() <= size, "decoded text longer than the input");

  FUZZ_CHECK(brawl::web::url_decode(brawl::PercentEncode(text)) == text, "an encoded text decodes to another");

  brawl::WWWForm form;
  for (const auto& [name, value] : fields) form.AddField(name, value);
  const std::string encoded = form.Encode();
  for (char c : encoded) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '%' || c == '=' || c == '&';
    FUZZ_CHECK(plain, "the form writer left a byte unencoded");
  }
  std::multimap<std::string, std::string> again;
  brawl::web::parse_fields(encoded, again);
  FUZZ_CHECK(again == fields, "a written form reads back as other fields");
  return 0;
}
