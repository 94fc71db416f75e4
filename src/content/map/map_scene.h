// The school map scene: the town seen from above with one marker per school, the information panel and the
// way back to the menu.
#pragma once

#include <glm/glm.hpp>

namespace brawl {

class Engine;

inline constexpr int kMapScene = 2;
inline constexpr const char* kMapSceneName = "Map";

// Object names the layout uses (tests and the tour find the pieces by them).
namespace map {
inline constexpr const char* kMapManger = "MapManger";
inline constexpr const char* kCamera = "MapCamera";
inline constexpr const char* kTown = "Town";
inline constexpr const char* kCanvas = "MapCanvas";
inline constexpr const char* kBackButton = "BackButton";
inline constexpr const char* kSchoolInfo = "SchoolInfoGUI";
inline constexpr const char* kSchoolInfoName = "SchoolInfoName";
inline constexpr const char* kSchoolInfoOwner = "SchoolInfoOwner";
inline constexpr const char* kSchoolDefendersNote = "SchoolDefendersNote";
inline constexpr const char* kSchoolDefenderPrefix = "SchoolDefender";  // + squad slot 0..5
inline constexpr const char* kSchoolStakes = "SchoolStakes";
inline constexpr const char* kAttackButton = "AttackButton";
inline constexpr const char* kCloseButton = "CloseButton";
// A marker is named "School" + its school id; its labels "SchoolName" and "Owner".
inline constexpr const char* kMarkerPrefix = "School";
inline constexpr const char* kMarkerTemplate = "Map/SchoolMarker";
}  // namespace map

// Registers the map scene (build index 2, name "Map") and the marker template.
void RegisterMapScene(Engine& engine);
void BuildMapScene(Engine& engine);

}  // namespace brawl
