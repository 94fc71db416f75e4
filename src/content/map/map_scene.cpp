// Layout of the school map: the town in the x-y plane, the camera 40 units in front of it looking at it,
// markers with colliders and world-space labels, and a screen-space canvas for the panel and the back control.
#include "content/map/map_scene.h"

#include <array>
#include <string>

#include "content/ui/ui_builders.h"
#include "map/map_manger.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/event_system.h"

namespace brawl {
namespace {

// Where the seeded schools stand on the town map (world units; the camera shows about 46 by 26).
constexpr std::array<glm::vec3, 10> kSpots{{{-16, 8, 0}, {-6, 9, 0}, {5, 8, 0}, {15, 9, 0},
                                           {-15, -1, 0}, {-4, 0, 0}, {8, -1, 0},
                                           {-12, -9, 0}, {1, -9, 0}, {13, -8, 0}}};

// A marker: a picture with a collider the pointer presses, and the school's name and owner under it.
void BuildMarker(GameObject& root) {
  Engine& e = root.engine();
  root.AddComponent<SpriteRenderer>()->spriteName = "Map/school";
  root.AddComponent<BoxCollider>()->size = {3.0f, 3.0f, 0.5f};
  auto* marker = root.AddComponent<SchoolObject>();
  auto& labels = e.CreateObject("Labels", &root.transform());
  labels.transform().SetLocalPosition({0, -2.2f, 0});
  auto* canvas = labels.AddComponent<Canvas>();
  canvas->renderMode = RenderMode::WorldSpace;
  canvas->worldUnitsPerPixel = 0.02f;
  labels.AddComponent<RectTransform>()->sizeDelta = {400, 110};
  marker->school_name = ui::Label(e, "SchoolName", labels.transform(), ui::Place::Top(0, {400, 55}), "...", 30);
  marker->owner = ui::Label(e, "Owner", labels.transform(), ui::Place::Bottom(0, {400, 50}), "", 24,
                            TextAnchor::MiddleCenter, ui::colors::kTextDim);
}

void BuildPanel(Engine& e, Transform& canvas, MapManger& mm) {
  using ui::Place;
  auto& bar = ui::Panel(e, "TitleBar", canvas, Place::Top(0, {1920, 120}));
  ui::Label(e, "Title", bar.transform(), Place::Fill({260, 0}), "School map", 52)->bold = true;
  Ref<MapManger> ref(&mm);
  ui::MakeButton(e, map::kBackButton, bar.transform(), Place::TopLeft({24, 20}, {200, 80}), "Back", ui::colors::kNeutral)
      ->onClick.AddListener([ref] { if (ref) ref->BackToMenu(); });

  auto& info = ui::Panel(e, map::kSchoolInfo, canvas, Place::BottomRight({40, 40}, {640, 420}));
  ui::Label(e, "Heading", info.transform(), Place::Top(24, {560, 50}), "School", 30, TextAnchor::MiddleCenter,
            ui::colors::kTextDim);
  mm.SchoolInfoGUI = &info;
  mm.SchoolInfoGUI_name = ui::Label(e, map::kSchoolInfoName, info.transform(), Place::Top(84, {580, 70}), "", 44);
  mm.SchoolInfoGUI_owner = ui::Label(e, map::kSchoolInfoOwner, info.transform(), Place::Top(164, {580, 56}), "", 32,
                                     TextAnchor::MiddleCenter, ui::colors::kAccent);
  ui::MakeButton(e, map::kAttackButton, info.transform(), Place::BottomLeft({40, 36}, {260, 96}), "Attack",
                 ui::colors::kDanger)
      ->onClick.AddListener([ref] { if (ref) ref->AttackTheSchool(); });
  ui::MakeButton(e, map::kCloseButton, info.transform(), Place::BottomRight({40, 36}, {260, 96}), "Close",
                 ui::colors::kNeutral)
      ->onClick.AddListener([ref] { if (ref) ref->HideSchoolInfo(); });
  info.SetActive(false);
}

}  // namespace

void BuildMapScene(Engine& e) {
  Engine::BuildScope scope(e);
  auto& cam = e.CreateObject(map::kCamera);
  cam.SetTag("MainCamera");
  cam.transform().SetPosition({0, 0, -40});
  auto* camera = cam.AddComponent<Camera>();
  camera->fieldOfView = 36.0f;
  // The same screen the UI is pressed on (the window sets both when it is resized).
  const glm::vec2 screen = e.Service<EventSystem>().screenSize();
  camera->pixelWidth = static_cast<int>(screen.x);
  camera->pixelHeight = static_cast<int>(screen.y);

  auto& town = e.CreateObject(map::kTown);
  town.transform().SetPosition({0, 0, 1});
  auto* picture = town.AddComponent<SpriteRenderer>();
  picture->spriteName = "Map/town";
  picture->size = {48, 28};

  auto& managerObj = e.CreateObject(map::kMapManger);
  auto* mm = managerObj.AddComponent<MapManger>();
  mm->extraMarker = e.resources().GetTemplate(map::kMarkerTemplate);
  mm->extraMarkerOrigin = {-18, -13, 0};
  mm->extraMarkerStep = {6, 0, 0};
  for (std::size_t i = 0; i < kSpots.size(); ++i) {
    const int id = static_cast<int>(i) + 1;
    GameObject* marker = e.Instantiate(map::kMarkerTemplate, kSpots[i], glm::quat(1, 0, 0, 0), &town.transform());
    if (!marker) continue;
    marker->SetName(map::kMarkerPrefix + std::to_string(id));
    marker->GetComponent<SchoolObject>()->school_id = id;
  }

  auto& canvas = e.CreateObject(map::kCanvas);
  canvas.AddComponent<Canvas>();
  BuildPanel(e, canvas.transform(), *mm);
}

void RegisterMapScene(Engine& engine) {
  engine.resources().RegisterTemplate(map::kMarkerTemplate, &BuildMarker);
  engine.RegisterScene(kMapScene, kMapSceneName, &BuildMapScene);
}

}  // namespace brawl
