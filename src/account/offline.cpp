/*
 * Logs a failed load and shows its retry text on the game manager's panel if there is one.
 * Clearing compares the panel's text with OfflineText, so both calls must pass the same `what`.
 */
#include "account/offline.h"

#include "account/game_manager.h"
#include "platform/core/engine.h"

namespace brawl {

std::string OfflineText(const std::string& what) { return what + ": " + kOfflineRetrying; }

void ShowOffline(Engine& engine, const std::string& what) {
  engine.log().Info(what + " could not be loaded; trying again in " +
                    std::to_string(static_cast<int>(kOfflineRetrySeconds)) + " s");
  if (GameManager* gm = GameManager::instance(engine).get()) gm->DisplayMessage(OfflineText(what));
}

void ClearOffline(Engine& engine, const std::string& what) {
  GameManager* gm = GameManager::instance(engine).get();
  if (gm && gm->messageText && gm->messageText->text == OfflineText(what)) gm->HideMessage();
}

}  // namespace brawl
