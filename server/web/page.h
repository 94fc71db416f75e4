// Pages the HTTP front serves beside the game's endpoints: answers with a type and caching of their own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace brawl::web {

struct PageRequest {
  std::string path;           // without the query
  std::string if_none_match;  // the If-None-Match header as sent, "" when absent
};

struct PageAnswer {
  int status = 404;
  std::string body;
  std::string_view content_type = "text/plain; charset=utf-8";  // of static storage
  std::string_view cache_control = "no-store";                  // of static storage
  std::string headers;  // further header lines, each ending in "\r\n" (ETag, Content-Security-Policy, ...)
};

// GET and HEAD of "/", "/status" and every path under "/status/"; run off the event loops (it may read the
// database).
using PageHandler = std::function<PageAnswer(const PageRequest&)>;

// Whether the front hands a path to the page handler.
inline bool is_page_path(std::string_view path) {
  return path == "/" || path == "/status" || path.substr(0, 8) == "/status/";
}

}  // namespace brawl::web
