// The parts of a server call that do not depend on the answer's record.
#include "account/server_call.h"

#include "platform/core/engine.h"

namespace brawl::call_detail {

WaitUntil Send(Engine& engine, WebRequest& request) { return request.Send(engine); }

// Fills the placeholders in one pass: inserted text goes straight to the output and is never
// scanned again, so a body containing "{url}" is logged as it came.
void Write(Engine& engine, const CallLine& line, const WebRequest& request, std::string_view error) {
  if (line.text.empty()) return;
  std::string out;
  const std::string& t = line.text;
  for (std::size_t i = 0; i < t.size();) {
    auto fill = [&](std::string_view name, std::string_view value) {
      if (t.compare(i, name.size(), name) != 0) return false;
      out += value;
      i += name.size();
      return true;
    };
    // A matching fill has already moved i past the placeholder; an unknown brace is copied as
    // plain text.
    if (t[i] == '{' && (fill("{url}", request.url()) || fill("{body}", request.text()) || fill("{error}", error)))
      continue;
    out += t[i++];
  }
  engine.log().Write(line.level, out);
}

}  // namespace brawl::call_detail
