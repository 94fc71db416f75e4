// GameManager: the signed-in player's state, the coin mirror, the message panel and the account requests.
#pragma once

#include <string>
#include <vector>

#include "account/records.h"
#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/object.h"
#include "platform/ui/widgets.h"

namespace brawl {

class GameManager : public Component {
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

 private:
  std::string failedRequest_;
};

}  // namespace brawl
