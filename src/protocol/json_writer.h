// The writing side of the records' JSON mapping: a record becomes an object with its fields in declaration order.
// Over nlohmann-json; include it only where answers are written (the server), not in widely included headers.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "platform/net/json_mapper.h"
#include "protocol/records.h"

namespace brawl::protocol {

using Json = nlohmann::ordered_json;

template <class T>
Json ToJson(const T& value);

namespace detail {
template <class T>
Json Write(const T& value) {
  if constexpr (json::Record<T>)
    return ToJson(value);
  else
    return Json(value);
}
template <class T>
Json Write(const std::vector<T>& list) {
  Json arr = Json::array();
  for (const auto& x : list) arr.push_back(Write(x));
  return arr;
}
}  // namespace detail

template <class T>
Json ToJson(const T& record) {
  Json j = Json::object();
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if constexpr (requires { T::kNotWritten; })
                if (std::string_view(f.name) == T::kNotWritten) return;
              j[f.name] = detail::Write(record.*(f.member));
            }(),
            ...);
      },
      T::jsonFields());
  return j;
}

// A list answer in the Items form.
template <class T>
Json Items(const std::vector<T>& list) {
  return ToJson(Wrapper<T>{list});
}

// The text as it goes on the wire: compact, invalid UTF-8 replaced rather than refused.
inline std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace brawl::protocol
