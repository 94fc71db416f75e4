// Request building: every request is one protocol endpoint with its field values in the endpoint's order.
#include "account/server_api.h"

#include <cassert>
#include <initializer_list>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/net/http_client.h"
#include "platform/store/player_prefs.h"
#include "platform/store/preference_store.h"
#include "protocol/endpoints.h"

namespace brawl::ServerApi {

// Base and path are joined as they are, with no slash added, so the two must bring exactly one
// between them.
std::string Url(Engine& engine, const std::string& path) { return engine.Service<HttpClient>().baseUrl() + path; }

namespace {

using protocol::Endpoint;
using Value = std::optional<std::string>;  // empty: the field is left out

Value Num(int v) { return std::to_string(v); }
// An absent number stays absent, so Make leaves its field out; a present one goes to the int
// overload above, so 0 is still sent as "0".
Value Num(std::optional<int> v) { return v ? Num(*v) : std::nullopt; }

// The endpoint's request with one value per field: form fields of a POST, query fields of a GET.
std::unique_ptr<WebRequest> Make(Engine& engine, const Endpoint& e, std::initializer_list<Value> values = {}) {
  // Values are matched to fields by position, so a caller passes one for every field, even an
  // empty one; endpoints without fields take the default empty list.
  assert(values.size() == e.fieldCount());
  std::unique_ptr<WebRequest> req;
  if (e.method == protocol::Method::Get) {
    std::string url = Url(engine, e.path);
    char sep = '?';
    std::size_t i = 0;
    for (const Value& v : values) {
      // The separator turns to '&' only after a value has been written. With fields a and b and
      // values none and 7, the query is "?b=7", not "&b=7".
      if (v) url += sep + PercentEncode(e.fields[i]) + "=" + PercentEncode(*v), sep = '&';
      // Counted for skipped values too, or the later values would be sent under the wrong field
      // names.
      ++i;
    }
    req = WebRequest::Get(std::move(url));
  } else {
    WWWForm form;
    std::size_t i = 0;
    for (const Value& v : values) {
      if (v) form.AddField(e.fields[i], *v);
      ++i;
    }
    req = WebRequest::Post(Url(engine, e.path), form);
  }
  if (e.needsSession) MarkRefreshOnUnauthorized(*req);
  return req;
}

}  // namespace

// An empty string is still a value, unlike an empty optional, so a player who typed no name has
// the name field included, blank.
std::unique_ptr<WebRequest> SignUp(Engine& engine, const std::string& email, const std::string& name, const std::string& password) {
  return Make(engine, protocol::kSignUp, {email, name, password});
}

std::unique_ptr<WebRequest> Login(Engine& engine, const std::string& email, const std::string& password) {
  return Make(engine, protocol::kLogin, {email, password});
}

std::unique_ptr<WebRequest> GetPlayer(Engine& engine, int player_id) { return Make(engine, protocol::kGetPlayer, {Num(player_id)}); }
std::unique_ptr<WebRequest> GetTopRank(Engine& engine, int player_id) { return Make(engine, protocol::kTopRank, {Num(player_id)}); }
std::unique_ptr<WebRequest> GetCards(Engine& engine, int player_id) { return Make(engine, protocol::kCard, {Num(player_id)}); }

// Slots keep their own field names when others are empty: with only slots 0 and 2 filled, the
// third value still goes under the third field.
std::unique_ptr<WebRequest> SubmitCards(Engine& engine, const std::array<std::optional<int>, 6>& slots, int player_id) {
  return Make(engine, protocol::kCardSubmit, {Num(slots[0]), Num(slots[1]), Num(slots[2]), Num(slots[3]), Num(slots[4]),
                                      Num(slots[5]), Num(player_id)});
}

std::unique_ptr<WebRequest> GetCharacters(Engine& engine) { return Make(engine, protocol::kCharacters); }

std::unique_ptr<WebRequest> GetCharactersAdditional(Engine& engine, int player_id) {
  return Make(engine, protocol::kCharactersAdditional, {Num(player_id)});
}

std::unique_ptr<WebRequest> UpgradeCharacterAdditional(Engine& engine, int player_id, int character_id) {
  return Make(engine, protocol::kUpgrade, {Num(player_id), Num(character_id)});
}

std::unique_ptr<WebRequest> GetSchools(Engine& engine) { return Make(engine, protocol::kSchools); }
std::unique_ptr<WebRequest> RandomAttack(Engine& engine) { return Make(engine, protocol::kRandomAttack); }
std::unique_ptr<WebRequest> GetMusuhData(Engine& engine, int opponent_id) { return Make(engine, protocol::kMusuhData, {Num(opponent_id)}); }

std::unique_ptr<WebRequest> SendResult(Engine& engine, int penyerang_id, int bertahan_id, int result, std::optional<int> school_id) {
  return Make(engine, protocol::kSendResult, {Num(penyerang_id), Num(bertahan_id), Num(result), Num(school_id)});
}

std::unique_ptr<WebRequest> History(Engine& engine) { return Make(engine, protocol::kHistory); }

bool Failed(const WebRequest& request) { return request.isNetworkError() || request.isHttpError(); }

void MarkRefreshOnUnauthorized(WebRequest& request) {
  request.OnComplete([](WebRequest& r) {
    // Other statuses are left to the caller. Without an engine there is neither a game manager nor
    // a store to reach, so nothing is done.
    if (r.responseCode() != 401 || !r.engine()) return;
    // With no game manager alive, the need for a refresh is left as a flag in the preferences
    // instead.
    if (GameManager* gm = GameManager::instance(*r.engine()).get())
      gm->RefreshAfterUnauthorized();
    else
      PlayerPrefs(*r.engine()).SetInt(keys::kNeedRefresh, 1);
  });
}

}  // namespace brawl::ServerApi
