// GameManager: the signed-in player's state, the coin mirror, the message panel and the account requests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gateway/call_failure.h"
#include "gateway/session_keeper.h"
#include "protocol/records.h"
#include "account/result_outbox.h"
#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/object.h"
#include "platform/ui/widgets.h"

namespace brawl {

// Mirrors a server answer's coin, id and name into the preference store, in that order, when it carries the
// stored player (id above 0 and equal to "player_id" when one is stored). An answer about anyone else is
// ignored with a log line naming `what`. True when mirrored.
bool MirrorPlayer(Engine& engine, const Player& answer, const char* what);

class GameManager : public Component, public SessionKeeper {
 public:
  static Ref<GameManager>& instance(Engine& engine) { return engine.Instance<GameManager>(); }

  std::vector<Player> toprank;
  Player player;
  bool GameManagerReady = false;
  Ref<Text> messageText;
  Ref<GameObject> myCanvas;
  Ref<GameObject> alertPanel;

  void Awake() override;
  void Start() override;

  int getPlayerId() const;
  std::string getPlayerName() const;
  void SwitchScene(int sceneLevel);
  void SetGameMode(const std::string& mode);
  std::string GetGameMode() const;
  void GetTopRank();
  int GetCurrentPlayerCoin() const;
  void AddPlayerCoin(int val);
  void DeductPlayerCoin(int val);
  void initPlayer();
  Routine _GetCurrentPlayer(int player_id);
  void RefreshPlayerInfo();
  Routine _RefreshPlayerInfo();
  Routine _GetTopRank();
  void DisplayMessage(const std::string& txt);
  void HideMessage();
  void HelperShowObject(GameObject& go);
  void HelperHideObject(GameObject& go);

  // The account request that last failed on the network (empty when none has).
  const std::string& failedRequest() const { return failedRequest_; }
  // Why the last account request failed (empty when none has).
  const CallFailure& failure() const { return failure_; }

  // The server answered the current-player fetch with 404 and its reason: the stored account is not known there.
  bool accountUnknown() const { return accountUnknown_; }
  // Moves the stored identity aside into the next free aside slot (keys "aside_" for the first, "aside_2_",
  // "aside_3_", ... after it; nothing is ever overwritten), forgets the session and loads the menu scene
  // again, whose sign-up screen then shows. Returns the message, which lists every account kept aside.
  std::string SignUpAfresh();
  // Every account kept aside, one line each ("1: player 433, e-mail abc@def (keys aside_*)").
  std::vector<std::string> asideAccounts();

  // A write the server refused for want of a session: one login refresh with the stored credentials,
  // unless one is already on its way.
  void RefreshAfterUnauthorized() override;
  // The last login refresh was refused by the server (status 400 or above); after a refused write the
  // message panel says so (kLoginRefusedMessage) instead of blaming the network.
  bool loginRefused() const { return loginRefused_; }
  // A write is about to go out while the stored session is absent or has lapsed: one login refresh with the
  // stored credentials, unless one is already on its way.
  void RefreshBeforeWrite() override;
  // A login refresh is on its way.
  bool refreshing() const override { return refreshing_; }
  // How many login refreshes have brought the stored player back (each one a new session).
  int logins() const override { return logins_; }
  // Runs `fn` once the login refresh on its way has ended (at once when none is).
  void AfterRefresh(std::function<void()> fn) override;

  // Kept battle results (see account/result_outbox.h). RetryPendingResults is the result panel's Retry: it
  // sends every kept result now and tells the player what became of them. DeliverPendingResults does the
  // same quietly (at start, and whenever the server has answered a request), telling only what settled or
  // was dropped. Neither starts while a delivery is on its way.
  void RetryPendingResults();
  void DeliverPendingResults() override;
  bool deliveringResults() const { return delivering_; }
  // Results still kept on this device.
  int pendingResults();
  // Tells the player what became of a result report that was not simply settled.
  void TellResult(const ResultReport& report);

  static constexpr const char* kUnknownAccountMessage =
      "This account is not known to the server. Sign up again to play (the old account is kept aside).";
  static constexpr const char* kLoginRefusedMessage = "The server refused the stored login. Sign up again to play.";

 private:
  std::string failedRequest_;
  CallFailure failure_;
  bool accountUnknown_ = false;
  bool refreshing_ = false;
  bool refreshForRefusedWrite_ = false;
  bool refreshQuietly_ = false;
  bool loginRefused_ = false;
  int logins_ = 0;
  bool delivering_ = false;
  std::vector<std::function<void()>> afterRefresh_;
  void RefreshEnded();
  Routine _DeliverPendingResults(bool told);
};

}  // namespace brawl
