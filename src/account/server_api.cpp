// Request building: every request is one protocol endpoint with its field values in the endpoint's order.
#include "account/server_api.h"

#include <cassert>
#include <initializer_list>

#include "account/env.h"
#include "account/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/store/player_prefs.h"
#include "platform/store/preference_store.h"
#include "protocol/endpoints.h"

namespace brawl::ServerApi {

std::string Url(const std::string& path) { return Env::base_url + path; }

namespace {

using protocol::Endpoint;
using Value = std::optional<std::string>;  // empty: the field is left out

Value Num(int v) { return std::to_string(v); }
Value Num(std::optional<int> v) { return v ? Num(*v) : std::nullopt; }

// The endpoint's request with one value per field: form fields of a POST, query fields of a GET.
std::unique_ptr<WebRequest> Make(const Endpoint& e, std::initializer_list<Value> values = {}) {
  assert(values.size() == e.fieldCount());
  std::unique_ptr<WebRequest> req;
  if (e.method == protocol::Method::Get) {
    std::string url = Url(e.path);
    char sep = '?';
    std::size_t i = 0;
    for (const Value& v : values) {
      if (v) url += sep + PercentEncode(e.fields[i]) + "=" + PercentEncode(*v), sep = '&';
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
    req = WebRequest::Post(Url(e.path), form);
  }
  if (e.needsSession) MarkRefreshOnUnauthorized(*req);
  return req;
}

}  // namespace

std::unique_ptr<WebRequest> SignUp(const std::string& email, const std::string& name, const std::string& password) {
  return Make(protocol::kSignUp, {email, name, password});
}

std::unique_ptr<WebRequest> Login(const std::string& email, const std::string& password) {
  return Make(protocol::kLogin, {email, password});
}

std::unique_ptr<WebRequest> GetPlayer(int player_id) { return Make(protocol::kGetPlayer, {Num(player_id)}); }
std::unique_ptr<WebRequest> GetTopRank(int player_id) { return Make(protocol::kTopRank, {Num(player_id)}); }
std::unique_ptr<WebRequest> GetCards(int player_id) { return Make(protocol::kCard, {Num(player_id)}); }

std::unique_ptr<WebRequest> SubmitCards(const std::array<std::optional<int>, 6>& slots, int player_id) {
  return Make(protocol::kCardSubmit, {Num(slots[0]), Num(slots[1]), Num(slots[2]), Num(slots[3]), Num(slots[4]),
                                      Num(slots[5]), Num(player_id)});
}

std::unique_ptr<WebRequest> GetCharacters() { return Make(protocol::kCharacters); }

std::unique_ptr<WebRequest> GetCharactersAdditional(int player_id) {
  return Make(protocol::kCharactersAdditional, {Num(player_id)});
}

std::unique_ptr<WebRequest> UpgradeCharacterAdditional(int player_id, int character_id) {
  return Make(protocol::kUpgrade, {Num(player_id), Num(character_id)});
}

std::unique_ptr<WebRequest> GetSchools() { return Make(protocol::kSchools); }
std::unique_ptr<WebRequest> RandomAttack() { return Make(protocol::kRandomAttack); }
std::unique_ptr<WebRequest> GetMusuhData(int opponent_id) { return Make(protocol::kMusuhData, {Num(opponent_id)}); }

std::unique_ptr<WebRequest> SendResult(int penyerang_id, int bertahan_id, int result, std::optional<int> school_id) {
  return Make(protocol::kSendResult, {Num(penyerang_id), Num(bertahan_id), Num(result), Num(school_id)});
}

std::unique_ptr<WebRequest> History() { return Make(protocol::kHistory); }

bool Failed(const WebRequest& request) { return request.isNetworkError() || request.isHttpError(); }

void MarkRefreshOnUnauthorized(WebRequest& request) {
  request.OnComplete([](WebRequest& r) {
    if (r.responseCode() != 401 || !r.engine()) return;
    PreferencesOf(*r.engine()).SetInt(keys::kNeedRefresh, 1);
  });
}

}  // namespace brawl::ServerApi
