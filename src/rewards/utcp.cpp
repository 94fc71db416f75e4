/*
 * Sends coin rewards to the coin service and tells the player what became of each. SendCoinReward
 * hands a grant to the registered channel, whose SendMessage starts a detached thread running
 * ConnectToTCP. That thread works only on the shared state, which its shared_ptr keeps alive, and
 * leaves a verdict there under the mutex; JudgeAnswer forms the verdict when an answer arrived.
 * Update drains the verdicts on the main thread and TellGrant shows them, so screen, sound and
 * preferences are touched there alone.
 */
#include "rewards/utcp.h"

#include <exception>
#include <system_error>
#include <utility>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "collection/audio_helper.h"
#include "platform/net/http_client.h"
#include "platform/store/player_prefs.h"
#include "protocol/coin_message.h"

namespace brawl {

// Peels the URL from the left: scheme, then user info, then brackets, and last the port, path,
// query or fragment. After the scheme is gone, "user@host:3000/x" becomes "host:3000/x" and then
// "host".
std::string HostOfUrl(const std::string& url) {
  std::string rest = url;
  if (auto scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
  // An '@' marks user info only ahead of the first slash; later it belongs to the path. With no
  // slash, find gives npos, which is greater than any real position, so the test still holds.
  if (auto at = rest.find('@'); at != std::string::npos && at < rest.find('/')) rest = rest.substr(at + 1);
  // The colons inside a bracketed IPv6 literal must not be taken for a port separator, so it is
  // cut at the bracket instead. A missing closing bracket yields an empty host.
  if (!rest.empty() && rest[0] == '[') {
    auto close = rest.find(']');
    return close == std::string::npos ? std::string{} : rest.substr(1, close - 1);
  }
  return rest.substr(0, rest.find_first_of(":/?#"));
}

void CoinExchangeShared::Info(const std::string& text) {
  std::lock_guard lock(mutex);
  if (log) log->Info(text);
}

CoinExchanges::CoinExchanges(Engine& engine) : shared_(std::make_shared<CoinExchangeShared>()) {
  shared_->log = &engine.log();
}

CoinExchanges::~CoinExchanges() {
  // Taking the mutex waits out a log line being written by an exchange; a later Info finds the
  // null pointer and does nothing.
  std::lock_guard lock(shared_->mutex);
  shared_->log = nullptr;
}

std::vector<GrantVerdict> CoinExchanges::TakeVerdicts() {
  std::lock_guard lock(shared_->mutex);
  // Swapping in an empty vector hands each verdict out once and lets the caller show them without
  // holding the mutex.
  return std::exchange(shared_->verdicts, {});
}

namespace {

// One line for a person: printable ASCII only, bounded.
std::string ReasonText(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Checked before appending, so a text of exactly 200 characters stays whole and a longer one
    // ends at 203 with the dots.
    if (out.size() >= 200) {
      out += "...";
      break;
    }
    // Where char is signed, bytes above 127 are negative and fail the lower bound; where it is
    // unsigned they fail the upper one. Both become spaces.
    out += (c >= 0x20 && c < 0x7f) ? c : ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

GrantVerdict JudgeAnswer(std::string_view answer, int user_win, int amount) {
  using protocol::coin::CoinAnswer;
  const CoinAnswer a = protocol::coin::ReadAnswer(answer);
  GrantVerdict v;
  // Refused is the starting point, so a check that fails only has to fill in the reason; the one
  // path that passes them all switches to Granted.
  v.kind = GrantVerdict::Kind::Refused;
  switch (a.kind) {
    case CoinAnswer::Kind::Refused:
      v.reason = ReasonText(a.text);
      if (v.reason.empty()) v.reason = "the coin service refused it without a reason";
      return v;
    case CoinAnswer::Kind::Credited:
      // Amount, player and balance must all fit this grant. With 50 coins asked, an answer
      // crediting 40 is refused and the reason names both numbers.
      if (a.amount != amount || a.amount <= 0)
        v.reason =
            "the coin service credited " + std::to_string(a.amount) + " coins instead of " + std::to_string(amount);
      else if (a.player != user_win)
        v.reason = "the coin service credited another player (" + std::to_string(a.player) + ")";
      else if (a.balance < 0 || a.balance > 2147483647LL)
        v.reason = "the coin service answered an impossible balance";
      else {
        v.kind = GrantVerdict::Kind::Granted;
        // The bound checked above keeps this narrowing cast lossless.
        v.balance = static_cast<int>(a.balance);
      }
      return v;
    case CoinAnswer::Kind::Unreadable:
      break;
  }
  // Only an unreadable answer gets here; up to 60 bytes of it are quoted so that the reason shows
  // what came back.
  v.reason = "the coin service's answer does not confirm the reward (\"" +
             ReasonText(std::string_view(a.text).substr(0, 60)) + "\")";
  return v;
}

// The first channel becomes the instance and is kept across scene loads. A later one destroys its
// object before registered_ is set, so its OnDestroy leaves the first one's registration alone.
void UTCP::Awake() {
  engine().log().Info("UTCP");
  auto& slot = Instance(engine());
  if (slot) {
    Destroy(gameObject());
    return;
  }
  engine().DontDestroyOnLoad(gameObject());
  slot = self<UTCP>();
  registered_ = true;
}

void UTCP::OnDestroy() {
  if (registered_ && Instance(engine()).get() == this) Instance(engine()) = Ref<UTCP>();
}

std::shared_ptr<TcpConnection> UTCP::socketConnection() const {
  auto& shared = engine().Service<CoinExchanges>().shared();
  // The pointer is copied under the lock because an exchange's thread may be replacing it.
  std::lock_guard lock(shared->mutex);
  return shared->lastConnection;
}

// Worked out on each call, so a changed setting or base URL applies to the next exchange:
// configured host first, then the game server's host, then loopback.
std::string UTCP::host() const {
  const auto& settings = engine().Service<CoinServiceSettings>();
  if (!settings.host.empty()) return settings.host;
  std::string fromServer = HostOfUrl(engine().Service<HttpClient>().baseUrl());
  return fromServer.empty() ? "127.0.0.1" : fromServer;
}

int UTCP::port() const { return engine().Service<CoinServiceSettings>().port; }

void UTCP::SendMessage(int user_win, int amount, int user_lose) {
  engine().log().Info("UTCP SendMessage");
  // A copy of the shared_ptr, not a reference: std::thread copies its arguments, so the new thread
  // gets its own share of the state and its own host string.
  auto shared = engine().Service<CoinExchanges>().shared();
  const TcpSettings tcp = engine().Service<CoinServiceSettings>().tcp;
  try {
    // Detached: the thread holds only the shared state, so nothing waits for it at exit.
    std::thread t(&UTCP::ConnectToTCP, shared, host(), port(), tcp, user_win, amount, user_lose);
    // Read before detach, since a detached std::thread object no longer carries the id.
    clientReceiveThread = t.get_id();
    t.detach();
  } catch (const std::system_error& e) {
    engine().log().Info(std::string("On client connect exception ") + e.what());
    std::lock_guard lock(shared->mutex);
    // A thread that could not start is queued like any other verdict, so Update tells the player
    // the same way.
    shared->verdicts.push_back({GrantVerdict::Kind::NotSent, e.what(), -1});
  }
}

void UTCP::ConnectToTCP(const std::shared_ptr<CoinExchangeShared>& shared, const std::string& host, int port,
                        TcpSettings tcp, int user_win, int amount, int user_lose) {
  auto settle = [&](GrantVerdict v) {
    std::lock_guard lock(shared->mutex);
    shared->verdicts.push_back(std::move(v));
  };
  // The inner block releases the mutex before settle locks it again; std::mutex is not recursive,
  // so holding it across the call would deadlock.
  auto failed = [&](const std::string& why) {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->log) shared->log->Info("Socket exception: " + why);
    }
    settle({GrantVerdict::Kind::NotSent, why, -1});
  };
  // Separates the two kinds of failure: until the message is written the outcome is NotSent,
  // afterwards a missing answer means Unknown, because the coins may have been credited.
  bool sent = false;
  try {
    shared->Info("ConnectToTCP");
    std::string error;
    std::shared_ptr<TcpConnection> connection = TcpConnection::Connect(host, port, tcp.connectTimeoutMs, error);
    if (!connection) return failed(error);
    {
      std::lock_guard lock(shared->mutex);
      shared->lastConnection = connection;
    }
    char buffer[1024];
    if (connection->CanWrite()) {
      const std::string message = protocol::coin::WriteMessage({user_win, amount, user_lose});
      if (!connection->Write(message, error)) {
        connection->Close();
        return failed(error);
      }
      shared->Info("Client sent his message - should be received by server -> " + message);
      shared->Info(message);
      sent = true;
    }
    bool answered = false;
    std::string answer;
    // The first chunk is taken as the answer. Reading then goes on until the peer closes, a second
    // chunk arrives or a read fails or times out, and only after that is the verdict settled.
    for (;;) {
      std::size_t got = 0;
      auto status = connection->Read(buffer, sizeof buffer, tcp.readTimeoutMs, got, error);
      if (status == TcpConnection::ReadStatus::Closed || (status == TcpConnection::ReadStatus::Data && answered)) {
        shared->Info("done send and recv");
        break;
      }
      // Reached with an answer in hand too; answered stays true then, so that answer is still
      // judged below.
      if (status != TcpConnection::ReadStatus::Data) {
        shared->Info("Error reading data from");
        break;
      }
      // The answer is only logged; bytes outside ASCII are shown as '?'.
      std::string text(buffer, got);
      for (char& c : text)
        if (static_cast<unsigned char>(c) > 127) c = '?';
      shared->Info("server message received as: " + text);
      // The masked text is also what JudgeAnswer gets, so a byte above 127 reaches the parser as
      // '?'.
      answer = text;
      answered = true;
    }
    connection->Close();
    if (!sent)
      settle({GrantVerdict::Kind::NotSent, "the connection did not take the message", -1});
    else if (!answered)
      settle({GrantVerdict::Kind::Unknown, "no answer", -1});
    else
      settle(JudgeAnswer(answer, user_win, amount));
  } catch (const std::exception& e) {
    // Nothing may escape a background thread: it would end the program.
    shared->Info(std::string("Socket exception: ") + e.what());
    settle({sent ? GrantVerdict::Kind::Unknown : GrantVerdict::Kind::NotSent, e.what(), -1});
  }
}

void UTCP::Update() {
  // The exchanges' threads never touch the screen: each grant's verdict is told here, once its answer came.
  for (const GrantVerdict& v : engine().Service<CoinExchanges>().TakeVerdicts()) TellGrant(engine(), v);
}

void TellGrant(Engine& engine, const GrantVerdict& verdict) {
  GameManager* gm = GameManager::instance(engine).get();
  switch (verdict.kind) {
    case GrantVerdict::Kind::Granted:
      engine.log().Info("the coin service granted the reward; its balance is " + std::to_string(verdict.balance));
      // The balance itself comes back through the login refresh the reward schedules.
      if (gm) gm->DisplayMessage(kRewardMessage);
      return;
    case GrantVerdict::Kind::Refused:
      engine.log().Info("the coin service did not grant the reward: " + verdict.reason);
      if (gm) gm->DisplayMessage(kCoinsRefusedPrefix + verdict.reason);
      if (AudioHelper* audio = AudioHelper::instance(engine).get()) audio->PlayAudio("error");
      return;
    case GrantVerdict::Kind::Unknown:
      engine.log().Info("the coin service did not answer the reward (" + verdict.reason +
                        "); the balance is fetched again");
      if (gm) gm->DisplayMessage(kCoinsUnknown);
      // The service may have credited the coins, so the flag asks for the balance to be fetched
      // again instead of guessing it here.
      PlayerPrefs(engine).SetInt(keys::kNeedRefresh, 1);
      return;
    case GrantVerdict::Kind::NotSent:
      ShowUndelivered(engine);
      return;
  }
}

void ShowUndelivered(Engine& engine) {
  GameManager* gm = GameManager::instance(engine).get();
  if (!gm) return;
  gm->DisplayMessage(kCoinsNotDelivered);
  if (AudioHelper* audio = AudioHelper::instance(engine).get()) audio->PlayAudio("error");
}

}  // namespace brawl

namespace brawl {

// True means the grant was handed to the channel, not that it was credited; the outcome arrives
// later through Update. JudgeAnswer compares the service's answer with the same id and amount
// passed here.
bool SendCoinReward(Engine& engine) {
  GameManager* gm = GameManager::instance(engine).get();
  const int id = gm ? gm->getPlayerId() : 0;
  if (UTCP* channel = UTCP::Instance(engine).get()) {
    channel->SendMessage(id, kRewardCoins, 0);
    return true;
  }
  engine.log().Error("no coin reward channel: the reward could not be sent");
  return false;
}

}  // namespace brawl
