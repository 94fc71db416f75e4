// UTCP: the coin reward channel. Each grant is one TCP exchange with the coin service on a thread of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/object.h"
#include "platform/net/tcp_client.h"

namespace brawl {

// Where the coin service listens. An empty host means the host of the game server's base URL.
struct CoinServiceSettings {
  std::string host;
  int port = 9999;
  TcpSettings tcp;
};

// The host part of an http(s) URL ("http://[::1]:3000/x" gives "::1"); empty when there is none.
std::string HostOfUrl(const std::string& url);

// What one exchange needs, owned jointly by the engine and the exchange's thread: the thread writes only its
// log lines and, when the message could not be sent, one note here. The engine cuts the log off when it ends,
// so a thread still waiting never writes into a logger that is gone.
struct CoinExchangeShared {
  std::mutex mutex;
  Logger* log = nullptr;
  int undelivered = 0;  // grants whose message never reached the service, not yet told to the player
  std::shared_ptr<TcpConnection> lastConnection;
  void Info(const std::string& text);
};

// The engine's side of the exchanges (a service): it owns the shared state and detaches it at shutdown.
class CoinExchanges {
 public:
  explicit CoinExchanges(Engine& engine);
  ~CoinExchanges();
  CoinExchanges(const CoinExchanges&) = delete;
  CoinExchanges& operator=(const CoinExchanges&) = delete;
  const std::shared_ptr<CoinExchangeShared>& shared() const { return shared_; }
  // Grants that failed since the last call.
  int TakeUndelivered();

 private:
  std::shared_ptr<CoinExchangeShared> shared_;
};

// Shown on the main thread, after "yay ,You got 50 coin", when a grant's message could not be sent.
inline constexpr const char* kCoinsNotDelivered = "Sorry, the 50 coins could not be delivered. Please try again later.";

class UTCP : public Component {
 public:
  static Ref<UTCP>& Instance(Engine& engine) { return engine.Instance<UTCP>(); }

  // The connection and thread of the most recent exchange; a record only, never used to steer one.
  std::shared_ptr<TcpConnection> socketConnection() const;
  std::thread::id clientReceiveThread;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  // Starts one exchange in the background and returns at once.
  void SendMessage(int user_win, int amount, int user_lose);
  // The exchange itself; runs on the thread SendMessage starts.
  static void ConnectToTCP(const std::shared_ptr<CoinExchangeShared>& shared, const std::string& host, int port,
                           TcpSettings tcp, int user_win, int amount, int user_lose);

  // The service address this channel uses now.
  std::string host() const;
  int port() const;

 private:
  bool registered_ = false;
};

}  // namespace brawl

namespace brawl {

// The reward of every grant, whatever an ad reports.
inline constexpr int kRewardCoins = 50;
inline constexpr const char* kRewardMessage = "yay ,You got 50 coin";

// Sends the signed-in player's reward through the channel (player id 0 when none is stored). Without a
// channel nothing can be sent: that is logged and false is returned (tell it with ShowUndelivered after the
// reward message).
bool SendCoinReward(Engine& engine);
// Tells the player that a grant could not be delivered (below the reward message when that is still shown).
void ShowUndelivered(Engine& engine);

}  // namespace brawl
