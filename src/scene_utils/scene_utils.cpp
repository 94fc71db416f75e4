// The scene utilities.
#include "scene_utils/scene_utils.h"

#include <array>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/store/player_prefs.h"
#include "platform/ui/canvas_switcher.h"

namespace brawl {

void AutoClose::Start() {
  Invoke([this] { HideMe(); }, duration, "HideMe");
}
void AutoClose::HideMe() { gameObject().SetActive(false); }

void CloseMe::Close() { gameObject().SetActive(false); }

void DestroyMeWithDelay::Start() {
  Invoke([this] { HideMe(); }, delay, "HideMe");
}
void DestroyMeWithDelay::HideMe() { gameObject().SetActive(false); }

void TutorialGame::Start() { ShowTutorial(); }
void TutorialGame::ShowTutorial() {
  if (tutorialFrame) tutorialFrame->SetActive(true);
}

// Polls until the menu is visible, then decides once; done_ is set before the preference is read,
// so later frames return at once.
void FirstRunHint::Update() {
  if (done_) return;
  const CanvasGroup* m = menu.get();
  if (!m || !m->IsVisible()) return;
  done_ = true;
  PlayerPrefs prefs(engine());
  if (prefs.GetInt(keys::kTutorialSeen, 0) == 1) return;
  // Stored before the tutorial is shown, so the first run counts as used even when no tutorial
  // object is set.
  prefs.SetInt(keys::kTutorialSeen, 1);
  if (GameObject* t = tutorial.get()) t->SetActive(true);
}

void FirstRunHint::ShowAgain() {
  GameObject* t = tutorial.get();
  if (!t) return;
  if (!t->activeSelf()) {
    t->SetActive(true);  // its start shows the frame
    return;
  }
  // An object that is already active will not run Start again, so the frame is switched on
  // directly.
  if (auto* game = t->GetComponent<TutorialGame>()) game->ShowTutorial();
}

void LogicalBusiness::Start() {
  GameManager* gm = GameManager::instance(engine()).get();
  // Exactly 50 coins still opens the shop, 51 does not. Player id 0 means nobody is signed in, and
  // the layout is left alone.
  if (!gm || gm->getPlayerId() == 0 || gm->GetCurrentPlayerCoin() > kLowCoinThreshold) return;
  // Without the switcher or either panel there is nothing to switch: the scene stays as laid out.
  if (!cc || !panelMain || !panelShop) return;
  cc->Hide(*panelMain);
  cc->Show(*panelShop);
}

void Debugger::Start() {
  // Pointers to the named fields let one loop fill them by slot index.
  std::array<std::string*, 6> cards{&Card0, &Card1, &Card2, &Card3, &Card4, &Card5};
  for (int i = 0; i < 6; ++i) *cards[i] = std::to_string(PlayerPrefs(engine()).GetInt(keys::Card(i)));
}

void SpawnCoba::Start() { engine().Instantiate("Character/PlayerController", {-5.7f, 9.6f, -36.3f}); }

}  // namespace brawl
