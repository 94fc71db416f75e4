// The sign-up screen. Generated credentials are never logged.
#include "account/login_manager.h"

#include <sodium.h>

#include "account/pref_keys.h"
#include "protocol/records.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/log/log.h"
#include "platform/net/http_client.h"
#include "platform/store/player_prefs.h"
#include "protocol/endpoints.h"

namespace brawl {

void LoginManager::Awake() {
  if (!PlayerPrefs(engine()).HasKey(keys::kFixingRegister)) {
    PlayerPrefs(engine()).DeleteAll();
    Credentials(engine()).Delete(keys::kPlayerPassword);
    // The session belongs to the identity just discarded.
    engine().Service<HttpClient>().ClearSession();
    PlayerPrefs(engine()).SetInt(keys::kFixingRegister, 1);
  }
  Log::Info("satu nusa");
  if (PlayerPrefs(engine()).HasKey(keys::kPlayerId)) StartGame();
}

void LoginManager::StartGame() {
  canvasSwitcher->Show(*canvasMain);
  canvasSwitcher->Hide(*canvasLogin);
  state_ = State::Main;
}

void LoginManager::SignUp() {
  std::string email = GenerateRandomAlphaNumericStr(3) + "@" + GenerateRandomAlphaNumericStr(3);
  std::string name = nameTxt->text;
  std::string password = GenerateRandomAlphaNumericStr(8);
  buttonLogin->SetActive(false);
  state_ = State::Waiting;
  StartCoroutine(_SignUp(std::move(email), std::move(name), std::move(password)));
}

Routine LoginManager::_SignUp(std::string email, std::string name, std::string password) {
  auto req = ServerApi::SignUp(engine(), email, name, password);
  sodium_memzero(password.data(), password.size());
  // An answer without an account, or one that cannot be read, would leave the screen waiting for ever:
  // it counts as a failed sign-up so the player can try again.
  auto answer = co_await ServerCall<SignUpResponse>(*this, std::move(req), CallLine::Info(" _network error {url}"))
                    .Unreadable(CallLine::Info("sign-up answer cannot be read: {error}"))
                    .FailedUrlInto(failedRequest_)
                    .FailureInto(failure_);
  if (!answer || answer->id <= 0) {
    if (answer) Log::Info("sign-up answer carries no account");
    SignUpFailed();
    co_return;
  }
  // The account must be the one asked for: the e-mail sent, and the name typed (the server names a player
  // who typed none).
  if (answer->email != email || (!name.empty() && answer->name != name)) {
    Log::Info("sign-up answer is not about the account that was asked for; it is not adopted");
    failure_ = {ServerApi::Url(engine(), protocol::kSignUp.path),
                0,
                "the server's answer names another account than the one asked for",
                {}};
    SignUpFailed();
    co_return;
  }
  failedRequest_.clear();
  failure_ = {};
  // The password first and the id last: a store that fails half-way leaves no identity without its password.
  PlayerPrefs prefs(engine());
  bool stored = Credentials(engine()).Set(keys::kPlayerPassword, answer->password);
  stored = stored && prefs.SetString(keys::kPlayerName, answer->name);
  stored = stored && prefs.SetString(keys::kPlayerEmail, answer->email);
  stored = stored && prefs.SetInt(keys::kPlayerCoin, answer->coin);
  stored = stored && prefs.SetInt(keys::kPlayerId, answer->id);
  if (!stored) {
    // Nothing half-stored is taken for an identity at the next start.
    prefs.DeleteKey(keys::kPlayerId);
    Log::Error("the new account " + std::to_string(answer->id) + " could not be stored on this device");
    failure_ = {
        ServerApi::Url(engine(), protocol::kSignUp.path),
        0,
        "the new account " + std::to_string(answer->id) + " could not be stored on this device (see the error above)",
        {}};
    SignUpFailed();
    co_return;
  }
  StartGame();
}

void LoginManager::SignUpFailed() {
  ShowAlert();
  buttonLogin->SetActive(true);
  state_ = State::Error;
}

std::string LoginManager::GenerateRandomAlphaNumericStr(int desiredLength) {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::string out;
  while (static_cast<int>(out.size()) < desiredLength) out += kAlphabet[randombytes_uniform(62)];
  return out;
}

void LoginManager::ShowAlert() { errorMsg->SetActive(true); }

void LoginManager::HideAlert() {
  errorMsg->SetActive(false);
  if (state_ == State::Error) state_ = State::Idle;
}

}  // namespace brawl
