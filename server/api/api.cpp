// Maps each endpoint's form onto one rule operation and the answer onto the record's JSON shape.
#include "server/api/api.h"

#include <spdlog/spdlog.h>

#include "protocol/endpoints.h"
#include "protocol/house_ads.h"
#include "server/ads/house_ads.h"
#include "server/replays/replays.h"
#include "protocol/json_writer.h"
#include "protocol/refusal.h"
#include "server/rules/validate.h"

namespace brawl::api {
namespace {

using protocol::Dump;
using protocol::Items;
using protocol::Json;
using protocol::ToJson;
using rules::RuleError;
namespace field = protocol::field;

Response ok(const Json& j) { return {200, Dump(j), {}}; }

// Null means the field is absent; a field sent empty gives a pointer to an empty string. The
// pointer refers into the request's own map, so it must not outlive the request.
const std::string* param(const Request& req, const std::string& name) {
  auto it = req.params.find(name);
  return it == req.params.end() ? nullptr : &it->second;
}

std::string text(const Request& req, const std::string& name) {
  const std::string* f = param(req, name);
  if (!f) throw RuleError(400, "missing field " + name);
  return *f;
}

// An optional field may be left out but not garbled: absent gives nullopt, while text that
// parse_int32 rejects is a 400.
std::optional<int> opt_int(const Request& req, const std::string& name) {
  const std::string* f = param(req, name);
  if (!f) return std::nullopt;
  auto v = rules::parse_int32(*f);
  if (!v) throw RuleError(400, name + " must be a decimal integer");
  return v;
}

int integer(const Request& req, const std::string& name) {
  auto v = opt_int(req, name);
  if (!v) throw RuleError(400, "missing field " + name);
  return *v;
}

}  // namespace

// Walks the header pair by pair, and the first match wins. For the name brawl_session in "a=1;
// brawl_session=xy", the first pair spans 0 to 3 and does not match, the separators are skipped to
// 5, and the text after the next '=' gives "xy".
std::string cookie_value(const std::string& header, const std::string& name) {
  std::size_t p = 0;
  while (p < header.size()) {
    while (p < header.size() && (header[p] == ' ' || header[p] == ';')) ++p;
    auto end = header.find(';', p);
    if (end == std::string::npos) end = header.size();
    auto eq = header.find('=', p);
    // Requiring eq < end keeps a pair without '=' from borrowing the one of the next pair, as in
    // "flag; a=1".
    if (eq != std::string::npos && eq < end && header.compare(p, eq - p, name) == 0 && eq - p == name.size())
      return header.substr(eq + 1, end - eq - 1);
    p = end;
  }
  return {};
}

// Max-Age gives the browser's copy the session lifetime set in the game's options. HttpOnly hides
// the token from page scripts, and SameSite=Strict keeps it off cross-site requests.
Response Api::with_session(int status, std::string body, const std::string& token) const {
  Response r{status, std::move(body), {}};
  r.set_cookie = std::string(kSessionCookie) + "=" + token +
                 "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(game_.options().session_ttl_s);
  return r;
}

bool Api::hashes_password(const std::string& path) {
  return path == protocol::kSignUp.path || path == protocol::kLogin.path;
}

// Handlers refuse a request by throwing, which becomes a status here. The specific types are
// caught before std::exception. A RuleError's own text reaches the client, while database and
// unexpected failures are logged in detail and answered with fixed wording.
Response Api::handle(const Request& req) {
  try {
    return route(req);
  } catch (const RuleError& e) {
    return {e.status(), protocol::WriteRefusal(e.what()), {}, e.retry_after_s()};
  } catch (const store::Unavailable& e) {
    spdlog::warn("database unavailable: {}", e.what());
    return {503, protocol::WriteRefusal("database busy, try again"), {}};
  } catch (const std::exception& e) {
    spdlog::error("{} {} failed: {}", req.method, req.path, e.what());
    return {500, protocol::WriteRefusal("internal error"), {}};
  }
}

// Each endpoint's handler: the form read by field name, the rule applied, the answer as its record's JSON.
const std::vector<Api::Route>& Api::routes() {
  using protocol::Method;
  // Built once, on first use, and then shared by all instances and threads; C++ makes the
  // initialization of a function's static thread-safe. Handlers therefore take the Api as an
  // argument instead of capturing one.
  static const std::vector<Route> table = {
      {protocol::kSignUp.path, Method::Post,
       [](Api& a, const Request& req, const std::string&) {
         // C++ leaves the evaluation order of arguments open, so with several fields missing the
         // refusal may name any of them.
         auto l =
             a.game_.signup(text(req, field::kEmail), text(req, field::kName), text(req, field::kPassword), req.remote);
         return a.with_session(200, Dump(ToJson(l.account)), l.token);
       }},
      {protocol::kLogin.path, Method::Post,
       [](Api& a, const Request& req, const std::string&) {
         auto l = a.game_.login(text(req, field::kEmail), text(req, field::kPassword), req.remote);
         return a.with_session(200, Dump(ToJson(l.account)), l.token);
       }},
      {protocol::kGetPlayer.path, Method::Post,
       [](Api& a, const Request& req, const std::string&) {
         return ok(ToJson(a.game_.player(integer(req, field::kPlayerId))));
       }},
      {protocol::kTopRank.path, Method::Get,
       [](Api& a, const Request& req, const std::string&) {
         // The id is carried by the client (0 or empty without an account); the ranking is the same for everyone.
         if (const std::string* id = param(req, field::kId); id && !id->empty()) opt_int(req, field::kId);
         return ok(Items(a.game_.top_rank()));
       }},
      {protocol::kCard.path, Method::Post,
       [](Api& a, const Request& req, const std::string&) {
         return ok(ToJson(a.game_.cards(integer(req, field::kPlayerId))));
       }},
      {protocol::kCardSubmit.path, Method::Post, &Api::submit_cards},
      // Also served without the trailing slash.
      {"/players/card/submit", Method::Post, &Api::submit_cards},
      {protocol::kCharacters.path, Method::Get,
       [](Api& a, const Request&, const std::string&) { return ok(Items(a.game_.characters())); }},
      {protocol::kCharactersAdditional.path, Method::Post,
       [](Api& a, const Request& req, const std::string&) {
         return ok(Items(a.game_.statuses(integer(req, field::kPlayerId))));
       }},
      {protocol::kUpgrade.path, Method::Post,
       [](Api& a, const Request& req, const std::string& token) {
         return ok(Items(a.game_.upgrade(token, integer(req, field::kPlayerId), integer(req, field::kCharacterId))));
       }},
      {protocol::kSchools.path, Method::Get,
       [](Api& a, const Request&, const std::string&) { return ok(Items(a.game_.schools())); }},
      {protocol::kRandomAttack.path, Method::Get,
       [](Api& a, const Request&, const std::string& token) { return ok(ToJson(a.game_.random_opponent(token))); }},
      {protocol::kMusuhData.path, Method::Post,
       [](Api& a, const Request& req, const std::string& token) {
         // opponent_json returns text that is already JSON, so it becomes the body directly
         // instead of passing through ok() and Dump.
         return Response{200, a.game_.opponent_json(token, integer(req, field::kPlayerId)), {}};
       }},
      {protocol::kSendResult.path, Method::Post,
       [](Api& a, const Request& req, const std::string& token) {
         // The school id alone is optional: left out, it reaches the rule as nullopt, but a
         // malformed one is still a 400.
         return ok(
             ToJson(a.game_.send_result(token, integer(req, field::kPenyerangId), integer(req, field::kBertahanId),
                                        integer(req, field::kResult), opt_int(req, field::kSchoolId))));
       }},
      {protocol::kHistory.path, Method::Get,
       [](Api& a, const Request&, const std::string&) { return ok(Items(a.game_.history())); }},
      // Not a game endpoint: the house ads of the desktop ads provider.
      {protocol::house_ads::kAdRequestPath, Method::Get,
       [](Api&, const Request& req, const std::string&) {
         std::vector<std::string> keywords;
         for (auto [k, end] = req.params.equal_range(protocol::house_ads::kKeyword); k != end; ++k)
           keywords.push_back(k->second);
         const std::string* unit = param(req, protocol::house_ads::kAdUnit);
         // A missing unit is passed on as an empty string, which ValidAdUnit rejects, so it gets
         // the same 400 as a malformed one.
         ads::AdAnswer a = ads::ServeAdRequest(unit ? *unit : std::string(), keywords);
         return Response{a.status, std::move(a.body), {}};
       }},
  };
  return table;
}

// An absent slot stays nullopt at its own index, so the positions of the other cards do not shift.
// Slots are read before the player id, so a malformed slot is reported first.
Response Api::submit_cards(const Request& req, const std::string& token) {
  std::array<std::optional<int>, 6> slots;
  for (std::size_t k = 0; k < 6; ++k) slots[k] = opt_int(req, field::kCardSlot[k]);
  return ok(ToJson(game_.submit_cards(token, integer(req, field::kPlayerId), slots)));
}

const char* Api::method_of(const std::string& path) {
  for (const Route& r : routes())
    if (r.path == path) return r.method == protocol::Method::Post ? "POST" : "GET";
  return replays::Replays::method_of(path);
}

Response Api::route(const Request& req) {
  // Anything but POST maps to Get at this point; `known` then keeps a PUT from matching a GET
  // route.
  const protocol::Method method = req.method == "POST" ? protocol::Method::Post : protocol::Method::Get;
  const bool known = req.method == "POST" || req.method == "GET";
  for (const Route& r : routes())
    if (known && r.method == method && req.path == r.path)
      return r.handler(*this, req, cookie_value(req.cookie, kSessionCookie));
  // Without a replay service, or when it returns no answer, control falls to the 404, which also
  // covers a game path requested with the wrong method.
  if (replays_)
    if (auto a = replays_->serve(
            {req.method, req.path, &req.params, req.body, cookie_value(req.cookie, kSessionCookie), req.from_operator}))
      return {a->status, std::move(a->body), {}};
  throw RuleError(404, "no such endpoint");
}

}  // namespace brawl::api
