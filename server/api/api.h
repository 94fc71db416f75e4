// The "/players/" endpoints: form fields in, records out as JSON, refusals as HTTP statuses.
#pragma once

#include <map>
#include <string>

#include "server/rules/game.h"

namespace brawl::api {

inline constexpr const char* kSessionCookie = "brawl_session";

struct Request {
  std::string method;  // "GET" or "POST"
  std::string path;    // without the query
  std::multimap<std::string, std::string> params;  // query and form fields
  std::string cookie;  // the Cookie header as sent
};

struct Response {
  int status = 200;
  std::string body;
  std::string set_cookie;  // a Set-Cookie value, or empty
};

class Api {
 public:
  explicit Api(rules::Game& game) : game_(game) {}
  Response handle(const Request& req);

 private:
  Response route(const Request& req);
  Response with_session(int status, std::string body, const std::string& token) const;

  rules::Game& game_;
};

// The value of one cookie in a Cookie header, "" when absent.
std::string cookie_value(const std::string& header, const std::string& name);

}  // namespace brawl::api
