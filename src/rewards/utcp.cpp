#include "rewards/utcp.h"

#include <exception>
#include <system_error>
#include <utility>

#include "account/game_manager.h"
#include "platform/net/http_client.h"
#include "rewards/coin_message.h"

namespace brawl {

std::string HostOfUrl(const std::string& url) {
  std::string rest = url;
  if (auto scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
  if (auto at = rest.find('@'); at != std::string::npos && at < rest.find('/')) rest = rest.substr(at + 1);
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
  std::lock_guard lock(shared_->mutex);
  shared_->log = nullptr;
}

int CoinExchanges::TakeUndelivered() {
  std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->undelivered, 0);
}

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
  std::lock_guard lock(shared->mutex);
  return shared->lastConnection;
}

std::string UTCP::host() const {
  const auto& settings = engine().Service<CoinServiceSettings>();
  if (!settings.host.empty()) return settings.host;
  std::string fromServer = HostOfUrl(engine().Service<HttpClient>().baseUrl());
  return fromServer.empty() ? "127.0.0.1" : fromServer;
}

int UTCP::port() const { return engine().Service<CoinServiceSettings>().port; }

void UTCP::SendMessage(int user_win, int amount, int user_lose) {
  engine().log().Info("UTCP SendMessage");
  auto shared = engine().Service<CoinExchanges>().shared();
  const TcpSettings tcp = engine().Service<CoinServiceSettings>().tcp;
  try {
    // Detached: the thread holds only the shared state, so nothing waits for it at exit.
    std::thread t(&UTCP::ConnectToTCP, shared, host(), port(), tcp, user_win, amount, user_lose);
    clientReceiveThread = t.get_id();
    t.detach();
  } catch (const std::system_error& e) {
    engine().log().Info(std::string("On client connect exception ") + e.what());
    std::lock_guard lock(shared->mutex);
    ++shared->undelivered;
  }
}

void UTCP::ConnectToTCP(const std::shared_ptr<CoinExchangeShared>& shared, const std::string& host, int port,
                        TcpSettings tcp, int user_win, int amount, int user_lose) {
  auto failed = [&](const std::string& why) {
    std::lock_guard lock(shared->mutex);
    if (shared->log) shared->log->Info("Socket exception: " + why);
    ++shared->undelivered;
  };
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
      const std::string message = CoinMessage(user_win, amount, user_lose);
      if (!connection->Write(message, error)) {
        connection->Close();
        return failed(error);
      }
      shared->Info("Client sent his message - should be received by server -> " + message);
      shared->Info(message);
    }
    bool answered = false;
    for (;;) {
      std::size_t got = 0;
      auto status = connection->Read(buffer, sizeof buffer, tcp.readTimeoutMs, got, error);
      if (status == TcpConnection::ReadStatus::Closed || (status == TcpConnection::ReadStatus::Data && answered)) {
        shared->Info("done send and recv");
        break;
      }
      if (status != TcpConnection::ReadStatus::Data) {
        shared->Info("Error reading data from");
        break;
      }
      // The answer is only logged; bytes outside ASCII are shown as '?'.
      std::string text(buffer, got);
      for (char& c : text)
        if (static_cast<unsigned char>(c) > 127) c = '?';
      shared->Info("server message received as: " + text);
      answered = true;
    }
    connection->Close();
  } catch (const std::exception& e) {
    // Nothing may escape a background thread: it would end the program.
    shared->Info(std::string("Socket exception: ") + e.what());
  }
}

void UTCP::Update() {
  // The exchanges' threads never touch the screen; a grant that could not be sent is told here.
  if (engine().Service<CoinExchanges>().TakeUndelivered() == 0) return;
  ShowUndelivered(engine());
}

void ShowUndelivered(Engine& engine) {
  GameManager* gm = GameManager::instance(engine).get();
  if (!gm) return;
  // Said under the reward message when that is still up, so the player reads both.
  const bool showing = gm->alertPanel && gm->alertPanel->activeSelf() && gm->messageText && !gm->messageText->text.empty();
  gm->DisplayMessage(showing ? gm->messageText->text + "\n" + kCoinsNotDelivered : std::string(kCoinsNotDelivered));
}

}  // namespace brawl

namespace brawl {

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
