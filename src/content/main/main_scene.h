// The shared scene "Main": an open field where every member of the room walks their own fighter and sees
// the others' fighters move. Its components live in shared_playground.h.
#pragma once

#include <glm/glm.hpp>

namespace brawl {

class Engine;

inline constexpr int kMainScene = 4;  // after the map (2) and the sandbox (3)
inline constexpr const char* kMainSceneName = "Main";
inline constexpr const char* kLeaveButton = "LeaveButton";
inline constexpr const char* kPlayground = "Playground";
// Where the camera starts; it keeps this offset from the player's fighter as it starts there.
inline constexpr glm::vec3 kCameraOffset{0, 11, -15};

void BuildMainScene(Engine& engine);
// Registers the scene (and the fighter templates when they are not registered yet).
void RegisterMainScene(Engine& engine);

}  // namespace brawl
