// Printing for a terminal or a pipe: one rule for every line that may carry text from outside (a server's
// names, a room's region, a message shown on a screen). The whole line is escaped by EscapeControl, so no
// such text can move the cursor, clear the screen, start a line of its own ("brawl: ...") or reverse the
// direction of what follows it; then the line ends.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/log/log.h"

namespace brawl {

inline void PrintLine(std::FILE* out, std::string_view line) {
  const std::string safe = EscapeControl(line);
  std::fwrite(safe.data(), 1, safe.size(), out);
  std::fputc('\n', out);
}

// As printf, for one line without its newline: "  %d %s (owner %s)".
[[gnu::format(printf, 2, 3)]] inline void PrintLineF(std::FILE* out, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string line(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  PrintLine(out, line);
}

}  // namespace brawl
