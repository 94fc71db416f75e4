// The game's JSON mapper on every record the server answers with (any text), and the server's writer of those
// records: a record read from any text, written as the server writes it and read again, is the same record.
// Only JsonMappingError may leave the mapper; anything else escaping would end the game.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/net/json_mapper.h"
#include "protocol/json_writer.h"
#include "protocol/records.h"

namespace {

using namespace brawl;

template <class T>
std::string Written(const T& record) {
  return protocol::Dump(protocol::ToJson(record));
}

// One record type: read, and when it reads, the written form reads back as the same record.
template <class T>
void Record(std::string_view text) {
  std::optional<T> first = TryFromJson<T>(text);
  if (!first) return;
  const std::string once = Written(*first);
  std::optional<T> second = TryFromJson<T>(once);
  FUZZ_CHECK(second.has_value(), "the server's form of a record does not read back");
  FUZZ_CHECK(Written(*second) == once, "a record changes when written and read again");
}

// A list answer in the Items form, as JsonHelper reads it.
template <class T>
void List(std::string_view text) {
  try {
    std::vector<T> rows = JsonHelper::FromJson<T>(text);
    const std::string once = protocol::Dump(protocol::Items(rows));
    FUZZ_CHECK(protocol::Dump(protocol::Items(JsonHelper::FromJson<T>(once))) == once,
               "a list changes when written and read again");
  } catch (const JsonMappingError&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    json::Document doc = json::Parse(text);
    FUZZ_CHECK(json::NestingDepth(text) <= json::kMaxDepth, "a text past the depth bound was parsed");
    // Every record below fails the same way on a text that does not parse or is not an object.
    if (!json::IsObject(doc.root)) {
      FUZZ_CHECK(!TryFromJson<Player>(text), "a record read from a text that is not an object");
      return 0;
    }
  } catch (const JsonMappingError&) {
    FUZZ_CHECK(!TryFromJson<Player>(text), "a record read from a text that does not parse");
    return 0;
  }
  Record<Player>(text);
  Record<SignUpResponse>(text);
  Record<Character>(text);
  Record<CharacterStatus>(text);
  Record<Cards>(text);
  Record<Position>(text);
  Record<School>(text);
  Record<History>(text);
  if (auto defender = TryFromJson<CardsBertahan>(text)) {
    // The defender's upgrade rows travel as a JSON text inside the record.
    if (auto rows = TryFromJson<Wrapper<CharacterStatus>>(defender->character_status))
      defender->characters_additional = std::move(rows->Items);
    const std::string once = Written(*defender);
    auto second = TryFromJson<CardsBertahan>(once);
    FUZZ_CHECK(second && Written(*second) == once, "a defender record changes when written and read again");
  }
  List<Player>(text);
  List<Character>(text);
  List<CharacterStatus>(text);
  List<School>(text);
  List<History>(text);
  return 0;
}
