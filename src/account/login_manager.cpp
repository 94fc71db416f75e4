// The sign-up screen. Generated credentials are never logged.
#include "account/login_manager.h"

#include <sodium.h>

#include "account/pref_keys.h"
#include "account/records.h"
#include "account/server_api.h"
#include "account/server_call.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/log/log.h"
#include "platform/net/http_client.h"
#include "platform/store/player_prefs.h"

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
  failedRequest_.clear();
  failure_ = {};
  PlayerPrefs(engine()).SetInt(keys::kPlayerId, answer->id);
  PlayerPrefs(engine()).SetString(keys::kPlayerName, answer->name);
  PlayerPrefs(engine()).SetString(keys::kPlayerEmail, answer->email);
  Credentials(engine()).Set(keys::kPlayerPassword, answer->password);
  PlayerPrefs(engine()).SetInt(keys::kPlayerCoin, answer->coin);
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
