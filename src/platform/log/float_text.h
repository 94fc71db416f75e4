// The default text form of a float in log lines and stored texts: the shortest text that reads back as the
// same value, "." as the decimal separator whatever the locale ("0.7", "-3.3656", "264").
#pragma once

#include <charconv>
#include <string>

namespace brawl {

inline std::string FloatText(float value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

}  // namespace brawl
