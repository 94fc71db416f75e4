// The game server's endpoints: form fields in, records out as JSON, refusals as HTTP statuses.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "protocol/endpoints.h"
#include "server/rules/game.h"

namespace brawl::replays {
class Replays;
}

namespace brawl::api {

inline constexpr const char* kSessionCookie = "brawl_session";

struct Request {
  std::string method;                              // "GET" or "POST"
  std::string path;                                // without the query
  std::multimap<std::string, std::string> params;  // query and form fields
  std::string cookie;                              // the Cookie header as sent
  std::string remote;                              // the client's address
  std::string body{};                              // a body that is no form (a replay's JSON text)
  bool from_operator = false;                      // a client GET /metrics answers (the operator's tools)
};

struct Response {
  int status = 200;
  std::string body;
  std::string set_cookie;  // a Set-Cookie value, or empty
  int retry_after_s = 0;   // > 0: sent as Retry-After
};

class Api {
 public:
  // `replays`, when given, serves the replay endpoints beside the game's.
  explicit Api(rules::Game& game, replays::Replays* replays = nullptr) : game_(game), replays_(replays) {}
  Response handle(const Request& req);
  // True for the endpoints that hash a password (sign-up, login): the front runs them apart from the rest.
  static bool hashes_password(const std::string& path);
  // The method a path is served on ("GET" or "POST"), nullptr for a path that is not served.
  static const char* method_of(const std::string& path);

 private:
  // One endpoint: requests with this path and method go to the handler, with the session token.
  struct Route {
    std::string path;
    protocol::Method method;
    std::function<Response(Api&, const Request&, const std::string& token)> handler;
  };
  static const std::vector<Route>& routes();
  Response route(const Request& req);
  Response submit_cards(const Request& req, const std::string& token);
  Response with_session(int status, std::string body, const std::string& token) const;

  rules::Game& game_;
  replays::Replays* replays_;
};

// The value of one cookie in a Cookie header, "" when absent.
std::string cookie_value(const std::string& header, const std::string& name);

}  // namespace brawl::api
