// GameManager: every value lives in the preference store; server answers with an id above 0 overwrite it.
#include "account/game_manager.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "account/pref_keys.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/log/log.h"
#include "platform/net/http_client.h"
#include "platform/store/player_prefs.h"

namespace brawl {
namespace {
// The mirror is a 32-bit preference: a sum past its range stops at the end instead of wrapping.
int CoinSum(int current, std::int64_t change) {
  // Widened before adding, since an overflowing int addition is undefined: 2147483000 plus 1000
  // makes 2147484000 here and is stored as 2147483647.
  const std::int64_t sum = static_cast<std::int64_t>(current) + change;
  return static_cast<int>(
      std::clamp<std::int64_t>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
}  // namespace

void GameManager::Awake() {
  if (instance(engine())) return;  // a later copy neither registers nor survives scene changes
  engine().DontDestroyOnLoad(gameObject());
  instance(engine()) = self<GameManager>();
  // Looks the instance up at each call instead of capturing `this`, so the slot follows whatever
  // instance the engine holds then.
  engine().Service<SessionKeeperSlot>().find = [&e = engine()]() -> SessionKeeper* { return instance(e).get(); };
}

// Runs for a later copy too, which fetches the ranking and the player for itself. Delivery is left
// to the registered instance, because delivering_ guards just its own object and two copies could
// otherwise both work through the outbox.
void GameManager::Start() {
  StartCoroutine(_GetTopRank());
  if (PlayerPrefs(engine()).HasKey(keys::kPlayerId)) initPlayer();
  // Results an earlier run could not deliver.
  if (instance(engine()).get() == this) DeliverPendingResults();
}

// Starts even with an empty outbox, unlike DeliverPendingResults: the player pressed a button, and
// the routine then says that nothing is waiting.
void GameManager::RetryPendingResults() {
  if (delivering_) return;
  StartCoroutine(_DeliverPendingResults(true));
}

void GameManager::DeliverPendingResults() {
  if (delivering_ || outbox::Pending(engine()).empty()) return;
  StartCoroutine(_DeliverPendingResults(false));
}

int GameManager::pendingResults() { return static_cast<int>(outbox::Pending(engine()).size()); }

// A settled result leaves the panel as it is.
void GameManager::TellResult(const ResultReport& report) {
  if (report.fate == ResultFate::Kept) DisplayMessage(outbox::kKeptMessage);
  if (report.fate == ResultFate::Dropped) DisplayMessage(outbox::kDroppedPrefix + report.reason + ".");
}

// Sends the kept results one after another and gathers their fates into a single message at the
// end. `told` decides whether the player also hears about results still kept or about a run with
// nothing to do.
Routine GameManager::_DeliverPendingResults(bool told) {
  delivering_ = true;
  // Lowers the flag on each way out, including when the routine is destroyed while waiting; a flag
  // left up would block all later deliveries. It writes through a reference into the manager,
  // which must therefore outlive the routine.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{delivering_};
  int settled = 0;
  std::string dropped;
  bool kept = false, busy = false;
  for (const PendingResult& r : outbox::Pending(engine())) {
    if (outbox::Sending(engine(), r.ticket)) {  // its own sending tells its fate
      busy = true;
      continue;
    }
    ResultReport report;
    co_await outbox::Deliver(engine(), r, report);
    if (report.fate == ResultFate::Settled) ++settled;
    // Several drops in one run leave the last reason for the message.
    if (report.fate == ResultFate::Dropped) dropped = report.reason;
    if (report.fate == ResultFate::Kept) {
      kept = true;
      break;  // the server is still away: the others wait as well
    }
  }
  // One result settled and the next kept gives two lines when told, but just the delivered line
  // when not. `busy` is mentioned only if there is nothing else to say, and a quiet run without
  // news leaves the panel alone.
  std::string text;
  if (settled > 0) text = outbox::kDeliveredMessage;
  if (!dropped.empty()) text += (text.empty() ? "" : "\n") + std::string(outbox::kDroppedPrefix) + dropped + ".";
  if (kept && told) text += (text.empty() ? "" : "\n") + std::string(outbox::kKeptMessage);
  if (told && text.empty())
    text = busy ? "The battle result is being sent." : "There is no battle result waiting to be sent.";
  if (!text.empty()) DisplayMessage(text);
}

// Gives 0 when no player is stored, which is why callers test for an id above 0.
int GameManager::getPlayerId() const { return PlayerPrefs(engine()).GetInt(keys::kPlayerId, 0); }

std::string GameManager::getPlayerName() const { return PlayerPrefs(engine()).GetString(keys::kPlayerName, ""); }

void GameManager::SwitchScene(int sceneLevel) { engine().LoadScene(sceneLevel); }

void GameManager::SetGameMode(const std::string& mode) { PlayerPrefs(engine()).SetString(keys::kGameMode, mode); }

std::string GameManager::GetGameMode() const {
  return PlayerPrefs(engine()).HasKey(keys::kGameMode) ? PlayerPrefs(engine()).GetString(keys::kGameMode)
                                                       : keys::kModeRandom;
}

void GameManager::GetTopRank() { StartCoroutine(_GetTopRank()); }

int GameManager::GetCurrentPlayerCoin() const {
  int coin = PlayerPrefs(engine()).GetInt(keys::kPlayerCoin, 0);
  Log::Info("GetCurrentPlayerCoin " + std::to_string(coin) + " player_id " +
            std::to_string(PlayerPrefs(engine()).GetInt(keys::kPlayerId, 0)));
  return coin;
}

// Changes the local mirror and sends nothing; the next server answer that is mirrored overwrites
// the sum.
void GameManager::AddPlayerCoin(int val) {
  PlayerPrefs(engine()).SetInt(keys::kPlayerCoin, CoinSum(PlayerPrefs(engine()).GetInt(keys::kPlayerCoin, 0), val));
  Log::Info("AddPlayerCoint ");
}

// The amount is widened before its sign is turned, because the negative of the lowest int does not
// fit an int. The clamp is to the int range, not to zero: 50 less 80 stores -30.
void GameManager::DeductPlayerCoin(int val) {
  PlayerPrefs(engine()).SetInt(
      keys::kPlayerCoin, CoinSum(PlayerPrefs(engine()).GetInt(keys::kPlayerCoin, 0), -static_cast<std::int64_t>(val)));
  Log::Info("DeductPlayerCoint ");
}

void GameManager::initPlayer() {
  if (PlayerPrefs(engine()).HasKey(keys::kPlayerId))
    StartCoroutine(_GetCurrentPlayer(PlayerPrefs(engine()).GetInt(keys::kPlayerId)));
}

Routine GameManager::_GetTopRank() {
  // An unmappable body stops the routine here.
  auto list = co_await ServerCall<std::vector<Player>>(*this, ServerApi::GetTopRank(engine(), getPlayerId()),
                                                       CallLine::Info(" _network error {url}"))
                  .FailedUrlInto(failedRequest_)
                  .StopOnUnreadable();
  // A failed fetch keeps the former ranking and leaves GameManagerReady as it was.
  if (!list) co_return;
  toprank = std::move(*list);
  GameManagerReady = true;
}

// Fetches the player and mirrors the answer into the preferences. `player` takes the answer before
// MirrorPlayer decides, so it is set even when the mirror ignores that answer.
Routine GameManager::_GetCurrentPlayer(int player_id) {
  auto answer = co_await ServerCall<Player>(*this, ServerApi::GetPlayer(engine(), player_id),
                                            CallLine::Info(" _network error {url}"))
                    .Received(CallLine::Info("{body}"))
                    .FailedUrlInto(failedRequest_)
                    .FailureInto(failure_)
                    .StopOnUnreadable();
  if (!answer) {
    // Only the game server's own refusal counts: a bare 404 may come from a proxy or a wrong URL.
    if (failure_.status == 404 && !failure_.serverError.empty()) {
      // Stays up until SignUpAfresh lowers it; a later successful fetch does not.
      accountUnknown_ = true;
      // The log file's record; the program says it on the console once, with the way out.
      Log::Info("the server does not know the stored player " + std::to_string(player_id));
      DisplayMessage(kUnknownAccountMessage);
    }
    co_return;
  }
  player = std::move(*answer);
  MirrorPlayer(engine(), player, "current-player answer");
}

// With 433 stored, an answer for 512 is logged and nothing is written; with nothing stored, any id
// above 0 is taken and becomes the stored player. An id of 0 or below is turned away without a log
// line.
bool MirrorPlayer(Engine& engine, const Player& answer, const char* what) {
  if (answer.id <= 0) return false;
  const int stored = PlayerPrefs(engine).GetInt(keys::kPlayerId, 0);
  if (stored > 0 && answer.id != stored) {
    engine.log().Info(std::string(what) + " for player " + std::to_string(answer.id) +
                      " ignored: the stored player is " + std::to_string(stored));
    return false;
  }
  PlayerPrefs(engine).SetInt(keys::kPlayerCoin, answer.coin);
  PlayerPrefs(engine).SetInt(keys::kPlayerId, answer.id);
  PlayerPrefs(engine).SetString(keys::kPlayerName, answer.name);
  return true;
}

static std::string AsidePrefix(int slot) {
  // The first slot keeps the keys an earlier version wrote ("aside_player_id"); later ones are numbered.
  return slot <= 1 ? std::string(keys::kAsidePrefix) : std::string(keys::kAsidePrefix) + std::to_string(slot) + "_";
}

std::vector<std::string> GameManager::asideAccounts() {
  std::vector<std::string> out;
  PlayerPrefs prefs(engine());
  // Stops at the first slot holding neither an id nor an e-mail, so it relies on slots being
  // filled without gaps. SignUpAfresh keeps to that by taking the lowest free one, using the same
  // two keys as its test.
  for (int slot = 1;; ++slot) {
    const std::string p = AsidePrefix(slot);
    if (!prefs.HasKey(p + keys::kPlayerId) && !prefs.HasKey(p + keys::kPlayerEmail)) break;
    out.push_back(std::to_string(slot) + ": player " + std::to_string(prefs.GetInt(p + keys::kPlayerId)) + ", e-mail " +
                  prefs.GetString(p + keys::kPlayerEmail) + " (keys " + p + "*)");
  }
  return out;
}

// Copies the whole identity first and deletes the originals only once every copy has succeeded, so
// a failed write cannot lose the account.
std::string GameManager::SignUpAfresh() {
  PlayerPrefs prefs(engine());
  // Every identity moved aside is kept: the next free slot takes this one.
  int slot = 1;
  while (prefs.HasKey(AsidePrefix(slot) + keys::kPlayerId) || prefs.HasKey(AsidePrefix(slot) + keys::kPlayerEmail))
    ++slot;
  const std::string aside = AsidePrefix(slot);
  // In the lines below the write stands left of `&& kept`, so each copy is still attempted after
  // an earlier one failed, and a single failure is remembered.
  bool kept = true;
  if (prefs.HasKey(keys::kPlayerCoin))
    kept = prefs.SetInt(aside + keys::kPlayerCoin, prefs.GetInt(keys::kPlayerCoin)) && kept;
  for (const char* key : {keys::kPlayerName, keys::kPlayerEmail})
    if (prefs.HasKey(key)) kept = prefs.SetString(aside + key, prefs.GetString(key)) && kept;
  Credentials credentials(engine());
  if (std::string password = credentials.Get(keys::kPlayerPassword); !password.empty())
    kept = credentials.Set(aside + keys::kPlayerPassword, password) && kept;
  // The id last: it marks the slot as taken.
  if (prefs.HasKey(keys::kPlayerId))
    kept = prefs.SetInt(aside + keys::kPlayerId, prefs.GetInt(keys::kPlayerId)) && kept;
  // None of the original keys has been touched yet, so returning here leaves the stored identity
  // in use.
  if (!kept) {
    Log::Error("the stored identity could not be moved aside; it is left as it was");
    return "the stored identity could not be moved aside (see the error above); nothing was changed";
  }
  // The session's expiry goes too, without a copy: it describes the session cleared below, not the
  // account.
  for (const char* key :
       {keys::kPlayerId, keys::kPlayerCoin, keys::kPlayerName, keys::kPlayerEmail, keys::kSessionExpiresAt})
    prefs.DeleteKey(key);
  credentials.Delete(keys::kPlayerPassword);
  engine().Service<HttpClient>().ClearSession();
  std::string list;
  // Listed after the move, so the account just put aside is included.
  for (const std::string& a : asideAccounts()) list += (list.empty() ? "" : "; ") + a;
  const std::string message =
      "the stored identity was moved aside; signing up afresh (accounts kept aside: " + list + ")";
  Log::Info(message);
  // This object survives scene changes, so loading the scene would not reset these flags.
  accountUnknown_ = false;
  loginRefused_ = false;
  HideMessage();
  engine().LoadScene(0);
  return message;
}

void GameManager::RefreshAfterUnauthorized() {
  if (refreshing_) return;
  Log::Info("the server asked for a new session; logging in again");
  // Read by the routine to choose its message: a refused login is then named as such instead of as
  // a network error.
  refreshForRefusedWrite_ = true;
  refreshing_ = true;  // a second refusal before the routine runs starts no other
  RefreshPlayerInfo();
}

void GameManager::RefreshBeforeWrite() {
  if (refreshing_) return;
  Log::Info("the stored session is absent or has lapsed; logging in again before the write");
  // Raised before the routine starts, so an AfterRefresh call made right after this one queues
  // instead of running at once.
  refreshing_ = true;
  // A precaution: when it fails the write still goes out and its caller reports what became of it.
  refreshQuietly_ = true;
  RefreshPlayerInfo();
}

// Does not test refreshing_ itself; the two callers above do that first. The need-refresh mark is
// cleared when the login is started, whatever comes of it.
void GameManager::RefreshPlayerInfo() {
  StartCoroutine(_RefreshPlayerInfo());
  PlayerPrefs(engine()).SetInt(keys::kNeedRefresh, 0);
}

Routine GameManager::_RefreshPlayerInfo() {
  // Both marks are read and reset together, so they shape this run and not a later refresh started
  // directly.
  const bool afterRefusedWrite = std::exchange(refreshForRefusedWrite_, false);
  const bool quietly = std::exchange(refreshQuietly_, false);
  refreshing_ = true;
  // Its destructor runs after the rest of the body, so calls released by RefreshEnded find the new
  // id, credentials and login count already stored.
  struct Done {
    GameManager& gm;
    bool finished = false;
    ~Done() {
      // A routine stopped half-way only lowers the flag; the waiting calls see it on their next check.
      if (finished)
        gm.RefreshEnded();
      else
        gm.refreshing_ = false;
    }
  } done{*this};
  auto answer = co_await ServerCall<SignUpResponse>(
                    *this,
                    ServerApi::Login(engine(), PlayerPrefs(engine()).GetString(keys::kPlayerEmail),
                                     Credentials(engine()).Get(keys::kPlayerPassword)),
                    CallLine::Info(" _network error {url}"))
                    .FailedUrlInto(failedRequest_)
                    .FailureInto(failure_)
                    .StopOnUnreadable();
  // Set for failures as well: from here on the waiting calls are released whether or not the login
  // worked.
  done.finished = true;
  if (!answer) {
    // A 401 after a refused write shows kLoginRefusedMessage; the same 401 after a direct refresh
    // shows the network text, and a quiet refresh shows nothing.
    loginRefused_ = failure_.status >= 400;
    if (!quietly) DisplayMessage(loginRefused_ && afterRefusedWrite ? kLoginRefusedMessage : "Error Network sorry");
    co_return;
  }
  // The same rule as in MirrorPlayer, applied here because the e-mail and password are stored as
  // well. logins_ stays unchanged, so a waiting call can tell that the stored player did not get a
  // new session.
  if (answer->id > 0 && getPlayerId() > 0 && answer->id != getPlayerId()) {
    Log::Info("login answer for player " + std::to_string(answer->id) + " ignored: the stored player is " +
              std::to_string(getPlayerId()));
    co_return;
  }
  if (answer->id > 0) {
    PlayerPrefs(engine()).SetInt(keys::kPlayerId, answer->id);
    PlayerPrefs(engine()).SetString(keys::kPlayerName, answer->name);
    PlayerPrefs(engine()).SetString(keys::kPlayerEmail, answer->email);
    // The next refresh logs in with the password stored here.
    Credentials(engine()).Set(keys::kPlayerPassword, answer->password);
    PlayerPrefs(engine()).SetInt(keys::kPlayerCoin, answer->coin);
    ++logins_;
  }
}

// With no refresh on its way `fn` runs inside this call, before it returns, so callers must be
// ready for both orders.
void GameManager::AfterRefresh(std::function<void()> fn) {
  if (!refreshing_) {
    fn();
    return;
  }
  afterRefresh_.push_back(std::move(fn));
}

// The flag drops and the list is emptied before any call runs. A call may therefore start another
// refresh and queue behind it without disturbing this loop. These calls run inside a destructor,
// so they must not throw.
void GameManager::RefreshEnded() {
  refreshing_ = false;
  // The calls waiting for the new session go on in this very frame, with nothing left idle in between.
  for (auto& fn : std::exchange(afterRefresh_, {})) fn();
}

// Replaces whatever text was showing. All three references must be set beforehand, as they are
// used without a test.
void GameManager::DisplayMessage(const std::string& txt) {
  myCanvas->SetActive(true);
  alertPanel->SetActive(true);
  messageText->text = txt;
}

void GameManager::HideMessage() {
  myCanvas->SetActive(false);
  alertPanel->SetActive(false);
  messageText->text.clear();
}

void GameManager::HelperShowObject(GameObject& go) { go.SetActive(true); }

void GameManager::HelperHideObject(GameObject& go) { go.SetActive(false); }

}  // namespace brawl
