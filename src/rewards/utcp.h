// UTCP: the coin reward channel. Each grant is one TCP exchange with the coin service on a thread of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

// What the coin service's answer to one grant says.
struct GrantVerdict {
  enum class Kind {
    Granted,  // "OK credited <amount> to <player> balance <coins>" for exactly this grant
    Refused,  // "REFUSED <reason>", or an answer that does not confirm this grant (reason says which)
    Unknown,  // the message went out but no answer came: whether it was credited is not known here
    NotSent,  // the message never reached the service
  };
  Kind kind = Kind::Unknown;
  std::string reason;
  int balance = -1;  // the service's balance after a grant
};
// Reads the service's answer to the grant "user_win:amount:0".
GrantVerdict JudgeAnswer(std::string_view answer, int user_win, int amount);

// What one exchange needs, owned jointly by the engine and the exchange's thread: the thread writes only its
// log lines and, when the message could not be sent, one note here. The engine cuts the log off when it ends,
// so a thread still waiting never writes into a logger that is gone.
struct CoinExchangeShared {
  std::mutex mutex;
  Logger* log = nullptr;
  std::vector<GrantVerdict> verdicts;  // grants settled by their exchange, not yet told to the player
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
  // The verdicts of the exchanges that ended since the last call.
  std::vector<GrantVerdict> TakeVerdicts();

 private:
  std::shared_ptr<CoinExchangeShared> shared_;
};

// Shown on the main thread when a grant's message could not be sent.
inline constexpr const char* kCoinsNotDelivered = "Sorry, the 50 coins could not be delivered. Please try again later.";
// Shown when the coin service refused a grant (followed by its reason).
inline constexpr const char* kCoinsRefusedPrefix = "The 50 coins were not given: ";
// Shown when the message went out but no answer came.
inline constexpr const char* kCoinsUnknown =
    "The coin service did not answer, so it is not known yet whether the 50 coins arrived; your balance will "
    "show it once it is fetched again.";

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

// Sends the signed-in player's reward through the channel (player id 0 when none is stored). The player is
// told what became of it once the service has answered: "yay ,You got 50 coin" only for a grant the service
// confirmed. Without a channel nothing can be sent: that is logged, told, and false is returned.
bool SendCoinReward(Engine& engine);
// Tells the player a grant's verdict (on the main thread).
void TellGrant(Engine& engine, const GrantVerdict& verdict);
// Tells the player that a grant could not be delivered.
void ShowUndelivered(Engine& engine);

}  // namespace brawl
