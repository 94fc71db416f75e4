// The random opponent: coin check, the server's pick, the confirmation panel, the battle.
#include "map/character_selection_helper.h"

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
#include "map/map_manger.h"
#include "map/squad_check.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/store/player_prefs.h"

namespace brawl {

void CharacterSelectionHelper::Start() {
  // Tests whether the key is present, not what value it holds.
  if (!PlayerPrefs(engine()).HasKey(keys::kPlayerId) && LoginPanel) HelperShowObject(*LoginPanel);
}

// Each refusal sets its own state and returns before any request is sent. A balance equal to
// kAttackMinimumCoin is enough.
void CharacterSelectionHelper::AttackRandom() {
  GameManager* gm = GameManager::instance(engine()).get();
  if (!Check(engine().log(), gm != nullptr, "AttackRandom: no game manager")) return;
  if (gm->GetCurrentPlayerCoin() < kAttackMinimumCoin) {
    gm->DisplayMessage("Not enough coin");
    state_ = State::NotEnoughCoin;
    return;
  }
  // Nobody to send: the battle could only say it cannot start, so the player is told why and shown the squad.
  if (SquadIsEmpty(engine())) {
    gm->DisplayMessage(kEmptySquadMessage);
    // Set before the event is raised, so a listener that reads state() already sees EmptySquad.
    state_ = State::EmptySquad;
    squadNeeded.Invoke();
    return;
  }
  state_ = State::Waiting;
  StartCoroutine(_GetRandomAttack());
}

Routine CharacterSelectionHelper::_GetRandomAttack() {
  // The call is a named local because its outcome is read after the await. It must not be moved
  // once awaited, since its wait condition captures its address.
  auto call = ServerCall<Player>(*this, ServerApi::RandomAttack(engine()), CallLine::Info(" _network error {url}"))
                  .Received(CallLine::Info("{body}"))
                  .Unreadable(CallLine::None())
                  .FailureInto(failure_);
  auto opponent = co_await call;
  if (call.outcome() == CallOutcome::Failed) {
    state_ = State::Failed;
    co_return;
  }
  // Looked up again because the manager may have gone while the request was under way.
  GameManager* gm = GameManager::instance(engine()).get();
  if (!gm) co_return;
  // An empty or foreign body reads as no opponent, like an id of 0.
  if (!opponent || opponent->id <= 0) {
    gm->DisplayMessage("Enemy not found . try again");
    state_ = State::NotFound;
    co_return;
  }
  // Mode, opponent id and name are stored before the panel appears, because LaunchRandomAttack
  // only switches the scene and passes nothing along.
  gm->SetGameMode(keys::kModeRandom);
  PlayerPrefs(engine()).SetInt(keys::kLastSelectedSchoolPlayerId, opponent->id);
  PlayerPrefs(engine()).SetString(keys::kLastOpponentName, opponent->name);
  if (PanelRandomAttack) HelperShowObject(*PanelRandomAttack);
  if (MusuhInfoTxt) MusuhInfoTxt->text = opponent->name;
  opponentId_ = opponent->id;
  // Set last, so whoever sees Shown can rely on opponentId().
  state_ = State::Shown;
}

void CharacterSelectionHelper::LaunchRandomAttack() { SwitchScene(1); }

void CharacterSelectionHelper::HelperShowObject(GameObject& go) {
  go.SetActive(true);
  // The CanvasGroup is optional. HelperHideObject only deactivates the object and leaves the group
  // as it is.
  if (auto* group = go.GetComponent<CanvasGroup>()) group->Show();
}

void CharacterSelectionHelper::HelperHideObject(GameObject& go) { go.SetActive(false); }

void CharacterSelectionHelper::SwitchScene(int sceneLevel) { engine().LoadScene(sceneLevel); }

}  // namespace brawl
