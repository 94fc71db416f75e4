// Request building for the game server's endpoints.
#include "account/server_api.h"

#include "account/env.h"
#include "account/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/store/player_prefs.h"
#include "platform/store/preference_store.h"

namespace brawl::ServerApi {

std::string Url(const std::string& path) { return Env::base_url + path; }

namespace {
std::unique_ptr<WebRequest> PostOne(const char* path, const char* field, int value) {
  WWWForm form;
  form.AddField(field, value);
  return WebRequest::Post(Url(path), form);
}
}  // namespace

std::unique_ptr<WebRequest> SignUp(const std::string& email, const std::string& name, const std::string& password) {
  WWWForm form;
  form.AddField("email", email);
  form.AddField("name", name);
  form.AddField("password", password);
  return WebRequest::Post(Url(kSignUp), form);
}

std::unique_ptr<WebRequest> Login(const std::string& email, const std::string& password) {
  WWWForm form;
  form.AddField("email", email);
  form.AddField("password", password);
  return WebRequest::Post(Url(kLogin), form);
}

std::unique_ptr<WebRequest> GetPlayer(int player_id) { return PostOne(kGetPlayer, "player_id", player_id); }

std::unique_ptr<WebRequest> GetTopRank(int player_id) {
  return WebRequest::Get(Url(kTopRank) + std::to_string(player_id));
}

std::unique_ptr<WebRequest> GetCards(int player_id) { return PostOne(kCard, "player_id", player_id); }

std::unique_ptr<WebRequest> SubmitCards(const std::array<std::optional<int>, 6>& slots, int player_id) {
  WWWForm form;
  for (int i = 0; i < 6; ++i)
    if (slots[i]) form.AddField("card_" + std::to_string(i), *slots[i]);
  form.AddField("player_id", player_id);
  auto req = WebRequest::Post(Url(kCardSubmit), form);
  MarkRefreshOnUnauthorized(*req);
  return req;
}

std::unique_ptr<WebRequest> GetCharacters() { return WebRequest::Get(Url(kCharacters)); }

std::unique_ptr<WebRequest> GetCharactersAdditional(int player_id) {
  return PostOne(kCharactersAdditional, "player_id", player_id);
}

std::unique_ptr<WebRequest> UpgradeCharacterAdditional(int player_id, int character_id) {
  WWWForm form;
  form.AddField("player_id", player_id);
  form.AddField("character_id", character_id);
  auto req = WebRequest::Post(Url(kUpgrade), form);
  MarkRefreshOnUnauthorized(*req);
  return req;
}

std::unique_ptr<WebRequest> GetSchools() { return WebRequest::Get(Url(kSchools)); }
std::unique_ptr<WebRequest> RandomAttack() { return WebRequest::Get(Url(kRandomAttack)); }
std::unique_ptr<WebRequest> GetMusuhData(int opponent_id) { return PostOne(kMusuhData, "player_id", opponent_id); }

std::unique_ptr<WebRequest> SendResult(int penyerang_id, int bertahan_id, int result, std::optional<int> school_id) {
  WWWForm form;
  form.AddField("penyerang_id", penyerang_id);
  form.AddField("bertahan_id", bertahan_id);
  form.AddField("result", result);
  if (school_id) form.AddField("school_id", *school_id);
  auto req = WebRequest::Post(Url(kSendResult), form);
  MarkRefreshOnUnauthorized(*req);
  return req;
}

std::unique_ptr<WebRequest> History() { return WebRequest::Get(Url(kHistory)); }

bool Failed(const WebRequest& request) { return request.isNetworkError() || request.isHttpError(); }

void MarkRefreshOnUnauthorized(WebRequest& request) {
  Engine* engine = Engine::Current();
  request.OnComplete([engine](WebRequest& r) {
    if (r.responseCode() != 401 || !engine) return;
    PreferencesOf(*engine).SetInt(keys::kNeedRefresh, 1);
  });
}

}  // namespace brawl::ServerApi
