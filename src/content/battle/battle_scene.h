// The battle scene (scene 1): layout values, object names and its registration.
#pragma once

namespace brawl {

class Engine;

inline constexpr int kBattleScene = 1;
inline constexpr const char* kBattleSceneName = "Battle";

// Object names the layout uses (tests and autoplay find the pieces by them).
namespace battle {
inline constexpr const char* kSpawner = "Spawner";
inline constexpr const char* kField = "Field";
inline constexpr const char* kDeadlyGround = "DeadlyGround";
inline constexpr const char* kWallBlocker = "WallBlocker";
inline constexpr const char* kTruckSpawner = "TruckSpawner";
inline constexpr const char* kCamera = "BattleCamera";
inline constexpr const char* kAudioPlayer = "AudioPlayer";
inline constexpr const char* kCanvas = "BattleCanvas";
inline constexpr const char* kCounterPanel = "CounterPanel";
inline constexpr const char* kCounter = "Counter";
inline constexpr const char* kWinFrame = "WinFrame";
inline constexpr const char* kLoseFrame = "LoseFrame";
inline constexpr const char* kBackPanel = "BackPanel";
// The ad controller and the countdown text on the lose panel.
inline constexpr const char* kAdsController = "AdsController";
inline constexpr const char* kAdsInfo = "AdsInfo";
// The control on each panel that leads back to the menu.
inline constexpr const char* kBackButton = "BackButton";
inline constexpr const char* kTruckTemplate = "Hazard/Truck";
// The top of the field, on which spawned fighters (y 6 and 7) land.
inline constexpr float kFieldTop = 6.0f;
}  // namespace battle

// Registers scene 1 (and the fighter and truck templates it needs) with the engine.
void RegisterBattleScene(Engine& engine);
// Builds the battle layout into the current scene (what loading scene 1 runs).
void BuildBattleScene(Engine& engine);

}  // namespace brawl
