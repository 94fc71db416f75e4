// Maps each endpoint's form onto one rule operation and the answer onto the record's JSON shape.
#include "server/api/api.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "server/rules/validate.h"

namespace brawl::api {
namespace {

using json = nlohmann::ordered_json;
using rules::RuleError;

json to_json(const rules::PlayerRec& p) { return {{"id", p.id}, {"name", p.name}, {"coin", p.coin}}; }

json to_json(const rules::SignUpRec& s) {
  return {{"id", s.id}, {"name", s.name}, {"email", s.email}, {"password", s.password}, {"coin", s.coin}};
}

json to_json(const rules::CharacterRec& c) {
  return {{"id", c.id},
          {"name", c.name},
          {"defaultMaxHealth", c.defaultMaxHealth},
          {"defaultHitValue", c.defaultHitValue},
          {"icon", c.icon},
          {"ResourceName", c.ResourceName}};
}

json to_json(const rules::StatusRec& s) {
  return {{"id", s.id},
          {"player_id", s.player_id},
          {"character_id", s.character_id},
          {"defaultMaxHealth", s.defaultMaxHealth},
          {"defaultHitValue", s.defaultHitValue},
          {"status", s.status},
          {"index_card", s.index_card}};
}

json to_json(const rules::CardsRec& c) {
  json j = {{"id", c.id}, {"player_id", c.player_id}};
  for (std::size_t k = 0; k < 6; ++k) j["card_" + std::to_string(k)] = c.card[k];
  return j;
}

json to_json(const rules::PositionRec& p) {
  json j = {{"id", p.id}, {"player_id", p.player_id}};
  for (std::size_t k = 0; k < 6; ++k) j["card_" + std::to_string(k)] = p.card[k];
  return j;
}

json to_json(const rules::SchoolRec& s) {
  return {{"id", s.id}, {"player_id", s.player_id}, {"name", s.name}, {"owned_since", s.owned_since},
          {"player_name", s.player_name}};
}

json to_json(const rules::HistoryRec& h) {
  return {{"id", h.id},
          {"penyerang_id", h.penyerang_id},
          {"bertahan_id", h.bertahan_id},
          {"result", h.result},
          {"date", h.date},
          {"penyerang_name", h.penyerang_name},
          {"bertahan_name", h.bertahan_name}};
}

template <class T>
json items(const std::vector<T>& list) {
  json arr = json::array();
  for (const auto& x : list) arr.push_back(to_json(x));
  return {{"Items", std::move(arr)}};
}

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

Response ok(const json& j) { return {200, dump(j), {}}; }

const std::string* field(const Request& req, const std::string& name) {
  auto it = req.params.find(name);
  return it == req.params.end() ? nullptr : &it->second;
}

std::string text(const Request& req, const std::string& name) {
  const std::string* f = field(req, name);
  if (!f) throw RuleError(400, "missing field " + name);
  return *f;
}

std::optional<int> opt_int(const Request& req, const std::string& name) {
  const std::string* f = field(req, name);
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

std::string cookie_value(const std::string& header, const std::string& name) {
  std::size_t p = 0;
  while (p < header.size()) {
    while (p < header.size() && (header[p] == ' ' || header[p] == ';')) ++p;
    auto end = header.find(';', p);
    if (end == std::string::npos) end = header.size();
    auto eq = header.find('=', p);
    if (eq != std::string::npos && eq < end && header.compare(p, eq - p, name) == 0 && eq - p == name.size())
      return header.substr(eq + 1, end - eq - 1);
    p = end;
  }
  return {};
}

Response Api::with_session(int status, std::string body, const std::string& token) const {
  Response r{status, std::move(body), {}};
  r.set_cookie = std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                 std::to_string(game_.options().session_ttl_s);
  return r;
}

Response Api::handle(const Request& req) {
  try {
    return route(req);
  } catch (const RuleError& e) {
    return {e.status(), dump(json{{"error", e.what()}}), {}};
  } catch (const store::Unavailable& e) {
    spdlog::warn("database unavailable: {}", e.what());
    return {503, dump(json{{"error", "database busy, try again"}}), {}};
  } catch (const std::exception& e) {
    spdlog::error("{} {} failed: {}", req.method, req.path, e.what());
    return {500, dump(json{{"error", "internal error"}}), {}};
  }
}

Response Api::route(const Request& req) {
  const std::string& p = req.path;
  const bool post = req.method == "POST";
  const bool get = req.method == "GET";
  const std::string token = cookie_value(req.cookie, kSessionCookie);

  if (post && p == "/players/signup") {
    auto l = game_.signup(text(req, "email"), text(req, "name"), text(req, "password"));
    return with_session(200, dump(to_json(l.account)), l.token);
  }
  if (post && p == "/players/login") {
    auto l = game_.login(text(req, "email"), text(req, "password"));
    return with_session(200, dump(to_json(l.account)), l.token);
  }
  if (post && p == "/players/getplayer") return ok(to_json(game_.player(integer(req, "player_id"))));
  if (get && p == "/players/gettoprank") {
    // The id is carried by the client (0 or empty without an account); the ranking is the same for everyone.
    if (const std::string* id = field(req, "id"); id && !id->empty()) opt_int(req, "id");
    return ok(items(game_.top_rank()));
  }
  if (post && p == "/players/card") return ok(to_json(game_.cards(integer(req, "player_id"))));
  if (post && (p == "/players/card/submit/" || p == "/players/card/submit")) {
    std::array<std::optional<int>, 6> slots;
    for (std::size_t k = 0; k < 6; ++k) slots[k] = opt_int(req, "card_" + std::to_string(k));
    return ok(to_json(game_.submit_cards(token, integer(req, "player_id"), slots)));
  }
  if (get && p == "/players/getcharacters") return ok(items(game_.characters()));
  if (post && p == "/players/getcharactersaddtional") return ok(items(game_.statuses(integer(req, "player_id"))));
  if (post && p == "/players/upgradecharactersaddtional")
    return ok(items(game_.upgrade(token, integer(req, "player_id"), integer(req, "character_id"))));
  if (get && p == "/players/getschools") return ok(items(game_.schools()));
  if (get && p == "/players/randomattack") return ok(to_json(game_.random_opponent(token)));
  if (post && p == "/players/getmusuhdata") {
    auto o = game_.opponent(token, integer(req, "player_id"));
    json j = {{"cards", to_json(o.cards)},
              {"position", to_json(o.position)},
              {"character_status", dump(items(o.statuses))}};
    return ok(j);
  }
  if (post && p == "/players/sendresult") {
    return ok(to_json(game_.send_result(token, integer(req, "penyerang_id"), integer(req, "bertahan_id"),
                                        integer(req, "result"), opt_int(req, "school_id"))));
  }
  if (get && p == "/players/history") return ok(items(game_.history()));
  throw RuleError(404, "no such endpoint");
}

}  // namespace brawl::api
