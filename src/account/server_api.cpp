// Request building for the fourteen endpoints.
#include "account/server_api.h"

#include "account/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/net/http_client.h"
#include "platform/store/player_prefs.h"
#include "platform/store/preference_store.h"

namespace brawl::ServerApi {

std::string Url(Engine& engine, const std::string& path) { return engine.Service<HttpClient>().baseUrl() + path; }

namespace {
std::unique_ptr<WebRequest> PostOne(Engine& engine, const char* path, const char* field, int value) {
  WWWForm form;
  form.AddField(field, value);
  return WebRequest::Post(Url(engine, path), form);
}
}  // namespace

std::unique_ptr<WebRequest> SignUp(Engine& engine, const std::string& email, const std::string& name, const std::string& password) {
  WWWForm form;
  form.AddField("email", email);
  form.AddField("name", name);
  form.AddField("password", password);
  return WebRequest::Post(Url(engine, kSignUp), form);
}

std::unique_ptr<WebRequest> Login(Engine& engine, const std::string& email, const std::string& password) {
  WWWForm form;
  form.AddField("email", email);
  form.AddField("password", password);
  return WebRequest::Post(Url(engine, kLogin), form);
}

std::unique_ptr<WebRequest> GetPlayer(Engine& engine, int player_id) { return PostOne(engine, kGetPlayer, "player_id", player_id); }

std::unique_ptr<WebRequest> GetTopRank(Engine& engine, int player_id) {
  return WebRequest::Get(Url(engine, kTopRank) + std::to_string(player_id));
}

std::unique_ptr<WebRequest> GetCards(Engine& engine, int player_id) { return PostOne(engine, kCard, "player_id", player_id); }

std::unique_ptr<WebRequest> SubmitCards(Engine& engine, const std::array<std::optional<int>, 6>& slots, int player_id) {
  WWWForm form;
  for (int i = 0; i < 6; ++i)
    if (slots[i]) form.AddField("card_" + std::to_string(i), *slots[i]);
  form.AddField("player_id", player_id);
  auto req = WebRequest::Post(Url(engine, kCardSubmit), form);
  MarkRefreshOnUnauthorized(engine, *req);
  return req;
}

std::unique_ptr<WebRequest> GetCharacters(Engine& engine) { return WebRequest::Get(Url(engine, kCharacters)); }

std::unique_ptr<WebRequest> GetCharactersAdditional(Engine& engine, int player_id) {
  return PostOne(engine, kCharactersAdditional, "player_id", player_id);
}

std::unique_ptr<WebRequest> UpgradeCharacterAdditional(Engine& engine, int player_id, int character_id) {
  WWWForm form;
  form.AddField("player_id", player_id);
  form.AddField("character_id", character_id);
  auto req = WebRequest::Post(Url(engine, kUpgrade), form);
  MarkRefreshOnUnauthorized(engine, *req);
  return req;
}

std::unique_ptr<WebRequest> GetSchools(Engine& engine) { return WebRequest::Get(Url(engine, kSchools)); }
std::unique_ptr<WebRequest> RandomAttack(Engine& engine) { return WebRequest::Get(Url(engine, kRandomAttack)); }
std::unique_ptr<WebRequest> GetMusuhData(Engine& engine, int opponent_id) { return PostOne(engine, kMusuhData, "player_id", opponent_id); }

std::unique_ptr<WebRequest> SendResult(Engine& engine, int penyerang_id, int bertahan_id, int result, std::optional<int> school_id) {
  WWWForm form;
  form.AddField("penyerang_id", penyerang_id);
  form.AddField("bertahan_id", bertahan_id);
  form.AddField("result", result);
  if (school_id) form.AddField("school_id", *school_id);
  auto req = WebRequest::Post(Url(engine, kSendResult), form);
  MarkRefreshOnUnauthorized(engine, *req);
  return req;
}

std::unique_ptr<WebRequest> History(Engine& engine) { return WebRequest::Get(Url(engine, kHistory)); }

bool Failed(const WebRequest& request) { return request.isNetworkError() || request.isHttpError(); }

void MarkRefreshOnUnauthorized(Engine& engine, WebRequest& request) {
  request.OnComplete([&engine](WebRequest& r) {
    if (r.responseCode() != 401) return;
    PlayerPrefs(engine).SetInt(keys::kNeedRefresh, 1);
  });
}

}  // namespace brawl::ServerApi
