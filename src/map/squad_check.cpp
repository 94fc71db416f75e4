/*
 * Tells whether the stored squad has any fighter and carries a request for the Squad screen from
 * one scene to the next. The request is a flag held by an engine service, and reading it clears
 * it. A separate component waits for the menu to show, opens a screen over it once and destroys
 * itself.
 */
#include "map/squad_check.h"

#include "account/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/store/player_prefs.h"
#include "platform/ui/canvas_switcher.h"

namespace brawl {
namespace {
struct SquadScreenAsk {
  bool pending = false;
};
}  // namespace

bool SquadIsEmpty(Engine& engine) {
  PlayerPrefs prefs(engine);
  for (int slot = 0; slot < 6; ++slot)
    if (prefs.GetInt(keys::Card(slot), 0) != 0) return false;
  return true;
}

void AskForSquadScreen(Engine& engine) { engine.Service<SquadScreenAsk>().pending = true; }

bool TakeSquadScreenAsk(Engine& engine) {
  auto* ask = engine.FindService<SquadScreenAsk>();
  if (!ask || !ask->pending) return false;
  ask->pending = false;
  return true;
}

void OpenOnceShown::Update() {
  CanvasGroup* m = menu.get();
  CanvasGroup* s = screen.get();
  // Waits only while both references are live; if either is gone there is nothing to open, and the
  // component just removes itself.
  if (m && s && !m->IsVisible()) return;
  if (m && s) {
    if (CanvasSwitcher* sw = switcher.get())
      sw->Switch(*s, *m);
    else
      s->Show();
  }
  Destroy(*this);
}

}  // namespace brawl
