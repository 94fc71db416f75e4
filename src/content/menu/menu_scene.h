// The menu scene (scene 0): the game manager with its message panel, the sign-up canvas and the main menu.
#pragma once

namespace brawl {

class Engine;

inline constexpr int kMenuScene = 0;
inline constexpr const char* kMenuSceneName = "Menu";

// Object names the layout uses (tests and autoplay find the screens by them).
namespace menu {
inline constexpr const char* kGameManager = "GameManager";
inline constexpr const char* kMessageCanvas = "MessageCanvas";
inline constexpr const char* kAlertPanel = "AlertPanel";
// The question Escape asks on the menu when there is nothing to close, and its control that quits.
inline constexpr const char* kQuitPanel = "QuitPanel";
inline constexpr const char* kSettingsButton = "SettingsButton";
inline constexpr const char* kQuitButton = "QuitButton";
inline constexpr const char* kMessageText = "MessageText";
inline constexpr const char* kSignUpAfreshButton = "SignUpAfreshButton";
inline constexpr const char* kCoinRewardChannel = "UTCP";
inline constexpr const char* kCanvas = "Canvas";
inline constexpr const char* kCanvasLogin = "CanvasLogin";
inline constexpr const char* kEmailInput = "EmailInput";
inline constexpr const char* kNameInput = "NameInput";
inline constexpr const char* kButtonLogin = "ButtonLogin";
inline constexpr const char* kErrorPanel = "ErrorPanel";
inline constexpr const char* kCanvasMain = "CanvasMain";
inline constexpr const char* kLoginManager = "LoginManager";
inline constexpr const char* kCharacterDatabase = "CharacterDatabase";
inline constexpr const char* kCardDatabase = "CardDatabase";
inline constexpr const char* kAudioHelper = "AudioHelper";
inline constexpr const char* kPlayerName = "PlayerName";
inline constexpr const char* kPlayerCoin = "PlayerCoin";
// The main menu's controls, one per screen.
inline constexpr const char* kSquadButton = "SquadButton";
inline constexpr const char* kFormationButton = "FormationButton";
inline constexpr const char* kUpgradesButton = "UpgradesButton";
inline constexpr const char* kMapButton = "MapButton";
inline constexpr const char* kRandomAttackButton = "RandomAttackButton";
inline constexpr const char* kHistoryButton = "HistoryButton";
inline constexpr const char* kShopButton = "ShopButton";
inline constexpr const char* kLobbyButton = "LobbyButton";
// The school map's scene, loaded by name from the main menu.
inline constexpr const char* kMapSceneName = "Map";
}  // namespace menu

// Registers scene 0 with the engine.
void RegisterMenuScene(Engine& engine);
// Builds the menu layout into the current scene (what loading scene 0 runs).
void BuildMenuScene(Engine& engine);

}  // namespace brawl
