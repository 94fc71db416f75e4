// JSON mapper: fills a record's fields by exact, case-sensitive name from a JSON object.
//
// A record lists its fields once, in declaration order:
//   struct Player { int id = 0; std::string name; int coin = 0; BRAWL_JSON_FIELDS(Player, id, name, coin) };
// Keys the record lacks are ignored; fields the object lacks keep their zero value; so does a field whose
// JSON value has another type (a string for an int, a number too big for 32 bits, a fraction for an int).
// A text that is not JSON, or whose top level is not an object, fails: FromJson throws JsonMappingError.
//
// Every answer is read through Parse, which bounds what a text may cost before it is parsed: its nesting
// (kMaxDepth) and the items of any one array or object (kMaxItems). A list field then keeps at most what its
// record can hold: a record with `static constexpr std::size_t kMaxListItems = N;` is read N to a list, any
// other element type kMaxItems; the items beyond are ignored.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace brawl {

class JsonMappingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace json {

// An opaque view of one parsed JSON value (the parser stays out of this header).
using Node = const void*;

struct Document {
  std::shared_ptr<void> holder;
  Node root = nullptr;
};
// Deepest nesting of arrays and objects a text may have; the records need a handful of levels.
inline constexpr std::size_t kMaxDepth = 64;
// Most items (array elements or object members) any one array or object of a text may hold: far above any
// list the game shows, far below what would cost the client memory worth mentioning.
inline constexpr std::size_t kMaxItems = 1000;
// How deeply the text nests arrays and objects (a scan, no parse).
std::size_t NestingDepth(std::string_view text);
// The most items any one array or object of the text holds (a scan, no parse; rough for a text that is not
// JSON).
std::size_t MostItems(std::string_view text);
// Throws JsonMappingError when the text is not JSON, nests deeper than kMaxDepth or holds an array or object
// of more than kMaxItems items.
Document Parse(std::string_view text);
bool IsObject(Node n);
bool IsArray(Node n);
bool IsString(Node n);
bool IsNumber(Node n);
bool IsBool(Node n);
Node Member(Node object, const char* name);  // null when absent
std::size_t Size(Node array);
Node At(Node array, std::size_t i);

void Read(Node n, std::int32_t& out);
void Read(Node n, std::int64_t& out);
void Read(Node n, bool& out);
void Read(Node n, float& out);
void Read(Node n, double& out);
void Read(Node n, std::string& out);

template <class S, class M>
struct Field {
  const char* name;
  M S::*member;
};
template <class S, class M>
Field(const char*, M S::*) -> Field<S, M>;

template <class T>
concept Record = requires {
  T::jsonFields();
};

template <Record T>
void Read(Node n, T& out);

// The most elements a list of T keeps.
template <class T>
constexpr std::size_t MaxListItems() {
  if constexpr (requires { T::kMaxListItems; })
    return T::kMaxListItems;
  else
    return kMaxItems;
}

template <class T>
void Read(Node n, std::vector<T>& out) {
  if (!IsArray(n)) return;
  out.clear();
  const std::size_t count = std::min(Size(n), MaxListItems<T>());
  for (std::size_t i = 0; i < count; ++i) {
    T element{};
    Read(At(n, i), element);
    out.push_back(std::move(element));
  }
}

template <Record T>
void Read(Node n, T& out) {
  if (!IsObject(n)) return;
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              if (Node m = Member(n, field.name)) Read(m, out.*(field.member));
            }(),
            ...);
      },
      T::jsonFields());
}

}  // namespace json

// Maps a JSON object onto a fresh T.
template <json::Record T>
T FromJson(std::string_view text) {
  json::Document doc = json::Parse(text);
  if (!json::IsObject(doc.root)) throw JsonMappingError("JSON text is not an object");
  T out{};
  json::Read(doc.root, out);
  return out;
}

// As FromJson, but an empty optional in place of the failure.
template <json::Record T>
std::optional<T> TryFromJson(std::string_view text) {
  try {
    return FromJson<T>(text);
  } catch (const JsonMappingError&) {
    return std::nullopt;
  }
}

}  // namespace brawl

#define BRAWL_JF_(S, f) \
  ::brawl::json::Field { #f, &S::f }
#define BRAWL_JF_1(S, a) BRAWL_JF_(S, a)
#define BRAWL_JF_2(S, a, ...) BRAWL_JF_(S, a), BRAWL_JF_1(S, __VA_ARGS__)
#define BRAWL_JF_3(S, a, ...) BRAWL_JF_(S, a), BRAWL_JF_2(S, __VA_ARGS__)
#define BRAWL_JF_4(S, a, ...) BRAWL_JF_(S, a), BRAWL_JF_3(S, __VA_ARGS__)
#define BRAWL_JF_5(S, a, ...) BRAWL_JF_(S, a), BRAWL_JF_4(S, __VA_ARGS__)
#define BRAWL_JF_6(S, a, ...) BRAWL_JF_(S, a), BRAWL_JF_5(S, __VA_ARGS__)
#define BRAWL_JF_7(S, a, ...) BRAWL_JF_(S, a), BRAWL_JF_6(S, __VA_ARGS__)
#define BRAWL_JF_8(S, a, ...) BRAWL_JF_(S, a), BRAWL_JF_7(S, __VA_ARGS__)
#define BRAWL_JF_9(S, a, ...) BRAWL_JF_(S, a), BRAWL_JF_8(S, __VA_ARGS__)
#define BRAWL_JF_10(S, a, ...) BRAWL_JF_(S, a), BRAWL_JF_9(S, __VA_ARGS__)
#define BRAWL_JF_11(S, a, ...) BRAWL_JF_(S, a), BRAWL_JF_10(S, __VA_ARGS__)
#define BRAWL_JF_12(S, a, ...) BRAWL_JF_(S, a), BRAWL_JF_11(S, __VA_ARGS__)
#define BRAWL_JF_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, N, ...) N
#define BRAWL_JF_ALL(S, ...)                                                                                        \
  BRAWL_JF_PICK(__VA_ARGS__, BRAWL_JF_12, BRAWL_JF_11, BRAWL_JF_10, BRAWL_JF_9, BRAWL_JF_8, BRAWL_JF_7, BRAWL_JF_6, \
                BRAWL_JF_5, BRAWL_JF_4, BRAWL_JF_3, BRAWL_JF_2, BRAWL_JF_1, unused)                                 \
  (S, __VA_ARGS__)
// Declares the record's JSON fields (up to twelve), in order, inside the record.
#define BRAWL_JSON_FIELDS(S, ...) \
  static auto jsonFields() { return std::make_tuple(BRAWL_JF_ALL(S, __VA_ARGS__)); }
