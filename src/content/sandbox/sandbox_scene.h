// The sandbox scene: test aids kept away from real battles — the tile grid and the player-controlled
// character on its own. Loaded by name (`brawl play --scene Sandbox`).
#pragma once

namespace brawl {

class Engine;

inline constexpr int kSandboxScene = 3;
inline constexpr const char* kSandboxSceneName = "Sandbox";

namespace sandbox {
inline constexpr const char* kCamera = "SandboxCamera";
inline constexpr const char* kGridManager = "GridManager";
inline constexpr const char* kSpawnCoba = "SpawnCoba";
inline constexpr const char* kTileTemplate = "Sandbox/Tile";
inline constexpr int kGridWidth = 8;
inline constexpr int kGridHeight = 5;
}  // namespace sandbox

// Registers the sandbox scene, its tile template and the character templates it spawns from.
void RegisterSandboxScene(Engine& engine);
void BuildSandboxScene(Engine& engine);

}  // namespace brawl
