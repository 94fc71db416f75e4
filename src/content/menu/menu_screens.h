// The screens of the menu scene and what their builders share. The main menu (menu_scene.cpp) builds the
// canvas and its own panel, then calls each screen's builder; every screen starts hidden and has a way back.
#pragma once

#include "content/ui/ui_builders.h"

namespace brawl {

class CanvasSwitcher;
class CharacterSelection;
class Engine;
class Transform;

namespace menu {

// Lives only while the scene is being built: a listener keeps the pointers it needs, never the context.
struct MenuContext {
  Engine& engine;
  Transform& canvas;  // the screen-space canvas every screen goes under
  CanvasSwitcher* switcher = nullptr;
  CanvasGroup* mainMenu = nullptr;  // where a screen's back control returns
  // Filled in as the screens are built, so later builders can reach earlier ones.
  CanvasGroup* shop = nullptr;
  Text* coinText = nullptr;             // the main menu's coin balance
  Transform* topBar = nullptr;          // the main menu's bar with the player's name, where the coin display goes
  Button* randomAttack = nullptr;       // the main menu's "Random attack" control; its panel wires it
  CharacterSelection* squad = nullptr;  // the squad screen's controller; the formation markers are its own
  CanvasGroup* squadScreen = nullptr;   // the Squad screen, where a refused attack sends the player
};

// Shows `screen` over the main menu now (a flow that must go there, a test); its back control returns to the menu.
void OpenScreen(MenuContext& context, CanvasGroup& screen);
// Gives `control` the way to the screen `s`, opened as OpenScreen opens it (the menu's own controls: the way
// outlives the context).
void WireOpen(MenuContext& context, Button& control, const ui::Screen& s);
void WireBack(MenuContext& context, ui::Screen& screen);

// Each file builds one screen (hidden) and returns it; the main menu gives each a control.
ui::Screen BuildSquadScreen(MenuContext& context);      // squad_screen.cpp: slots and the card chooser
ui::Screen BuildFormationScreen(MenuContext& context);  // formation_screen.cpp: the formation editor
ui::Screen BuildUpgradeScreen(MenuContext& context);    // upgrade_screen.cpp: one upgrade panel per character
ui::Screen BuildHistoryScreen(MenuContext& context);    // history_screen.cpp: past battles
ui::Screen BuildShopScreen(MenuContext& context);       // shop_screen.cpp: coins, rewarded video, daily share
ui::Screen BuildLobbyScreen(MenuContext& context);      // lobby_screen.cpp: multiplayer connect and join
ui::Screen BuildSettingsScreen(MenuContext& context);   // settings_screen.cpp: master volume and mute
// random_attack_panel.cpp: the random-opponent request and its confirmation panel (on the main menu).
void BuildRandomAttackPanel(MenuContext& context);
// menu_utilities.cpp: the scene utilities of the main menu (tutorial frame, low-coins redirect, ...).
void AttachMenuUtilities(MenuContext& context);

}  // namespace menu
}  // namespace brawl
