// Whether the player has anyone to send into a battle: the six squad slots as the battle scene reads them
// (the preference copy "card_0".."card_5"; 0 or absent is an empty slot). And the way from an attack refused for
// that on the map to the menu's Squad screen.
#pragma once

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/widgets.h"

namespace brawl {

class CanvasSwitcher;
class Engine;

bool SquadIsEmpty(Engine& engine);

// Said instead of starting a battle that would have nobody on the attacking side.
inline constexpr const char* kEmptySquadMessage =
    "Your squad is empty.\nPut at least one fighter in it on the Squad screen.";
// The same on the map, where the Squad screen is one step away on the menu: the message offers that step.
inline constexpr const char* kEmptySquadMapMessage = "Your squad is empty.\nPress Open Squad to put a fighter in it.";
// The message's control that takes that step.
inline constexpr const char* kOpenSquadButton = "OpenSquadButton";

// The menu scene, the next time it is built, opens its Squad screen (asked for on the map; the ask lives in the
// engine, so it crosses the scene change and no run after this one sees it).
void AskForSquadScreen(Engine& engine);
// True once after an ask: the ask is spent by reading it.
bool TakeSquadScreenAsk(Engine& engine);

// On the menu: opens `screen` over `menu` the first time `menu` shows (once the sign-up screen has let the
// player in), then removes itself.
class OpenOnceShown : public Component {
 public:
  Ref<CanvasGroup> menu, screen;
  Ref<CanvasSwitcher> switcher;
  void Update() override;
};

}  // namespace brawl
