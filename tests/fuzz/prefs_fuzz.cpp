// The preference store's and the credential store's values: any keys and values (any bytes, NUL and invalid
// UTF-8 included), written, overwritten with the other type, deleted, and read back as a plain map says.
//
// An input is a list of operations: one byte (the operation), then its fields: a key is one length byte and
// its bytes, a value two length bytes (big-endian) and its bytes, an integer four bytes (big-endian).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "platform/log/log.h"
#include "platform/store/credential_store.h"
#include "platform/store/preference_store.h"

namespace {

using namespace brawl;

struct Input {
  std::string_view rest;
  bool Byte(std::uint8_t& out) {
    if (rest.empty()) return false;
    out = static_cast<std::uint8_t>(rest[0]);
    rest.remove_prefix(1);
    return true;
  }
  bool Bytes(std::size_t n, std::string& out) {
    if (rest.size() < n) return false;
    out.assign(rest.substr(0, n));
    rest.remove_prefix(n);
    return true;
  }
  bool Key(std::string& out) {
    std::uint8_t n;
    return Byte(n) && Bytes(n, out);
  }
  bool Value(std::string& out) {
    std::uint8_t hi, lo;
    return Byte(hi) && Byte(lo) && Bytes(std::size_t{hi} << 8 | lo, out);
  }
  bool Int(std::int32_t& out) {
    std::string b;
    if (!Bytes(4, b)) return false;
    out = static_cast<std::int32_t>(std::uint32_t(std::uint8_t(b[0])) << 24 | std::uint32_t(std::uint8_t(b[1])) << 16 |
                                    std::uint32_t(std::uint8_t(b[2])) << 8 | std::uint8_t(b[3]));
    return true;
  }
};

// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool Utf8(std::string_view s) {
  for (std::size_t k = 0; k < s.size();) {
    const auto c = static_cast<unsigned char>(s[k]);
    std::size_t n = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 4;
    if (n == 4 || k + n >= s.size()) return false;
    std::uint32_t cp = n == 0 ? c : c & (0x3f >> n);
    for (std::size_t j = 1; j <= n; ++j) {
      const auto d = static_cast<unsigned char>(s[k + j]);
      if ((d & 0xc0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3f);
    }
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    k += n + 1;
  }
  return true;
}

constexpr std::int32_t kNoInt = 0x5eed5eed;
constexpr std::string_view kNoText = "\x01(none)";

void CheckPref(const PreferenceStore& prefs,
               const std::map<std::string, std::variant<std::int32_t, std::string>>& model, const std::string& key) {
  auto it = model.find(key);
  FUZZ_CHECK(prefs.HasKey(key) == (it != model.end()), "HasKey disagrees");
  const auto* i = it == model.end() ? nullptr : std::get_if<std::int32_t>(&it->second);
  const auto* s = it == model.end() ? nullptr : std::get_if<std::string>(&it->second);
  FUZZ_CHECK(prefs.GetInt(key, kNoInt) == (i ? *i : kNoInt), "an integer reads back otherwise");
  FUZZ_CHECK(prefs.GetString(key, kNoText) == (s ? std::string_view(*s) : kNoText), "a text reads back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A failed write is logged; a fuzz run keeps no lines (no engine: the fallback logger takes them).
  Logger::Current().SetEcho(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static PreferenceStore prefs;
  static CredentialStore credentials;
  prefs.DeleteAll();
  credentials.DeleteAll();
  std::map<std::string, std::variant<std::int32_t, std::string>> model;
  std::map<std::string, std::string> secrets;

  Input in{std::string_view(reinterpret_cast<const char*>(data), size)};
  std::uint8_t op;
  for (int steps = 0; steps < 64 && in.Byte(op); ++steps) {
    std::string key, value;
    std::int32_t number = 0;
    switch (op % 6) {
      case 0:
        if (!in.Key(key) || !in.Int(number)) return 0;
        prefs.SetInt(key, number);
        model[key] = number;
        break;
      case 1:
        if (!in.Key(key) || !in.Value(value)) return 0;
        prefs.SetString(key, value);
        model[key] = value;
        break;
      case 2:
        if (!in.Key(key)) return 0;
        prefs.DeleteKey(key);
        model.erase(key);
        break;
      case 3:
        prefs.DeleteAll();
        model.clear();
        break;
      case 4:
        if (!in.Key(key) || !in.Value(value)) return 0;
        credentials.Set(key, value);
        // The entries are JSON text: a name or value that is not UTF-8 is refused, and the entries stay.
        if (Utf8(key) && Utf8(value)) secrets[key] = value;
        break;
      case 5:
        if (!in.Key(key)) return 0;
        credentials.Delete(key);
        secrets.erase(key);
        break;
    }
    if (op % 6 < 4) {
      CheckPref(prefs, model, key);
    } else {
      auto it = secrets.find(key);
      FUZZ_CHECK(credentials.Has(key) == (it != secrets.end()), "a credential's presence reads back otherwise");
      FUZZ_CHECK(credentials.Get(key) == (it == secrets.end() ? std::string() : it->second),
                 "a credential reads back otherwise");
    }
  }
  for (const auto& [key, v] : model) CheckPref(prefs, model, key);
  return 0;
}
