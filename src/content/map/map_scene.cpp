// Layout of the school map: the town in the x-y plane (streets, blocks and parks as flat boxes), the camera
// 46 units in front of it looking at it, a school building per marker with a collider and world-space labels,
// and a screen-space canvas for the panel and the back control.
#include "content/map/map_scene.h"

#include <algorithm>
#include <array>
#include <string>

#include "content/ui/ui_builders.h"
#include "account/game_manager.h"
#include "map/map_manger.h"
#include "map/squad_check.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/event_system.h"
#include "platform/ui/back_control.h"

namespace brawl {
namespace {

// Where the seeded schools stand on the town map (world units; the camera shows about 53 by 30).
constexpr std::array<glm::vec3, 10> kSpots{{{-16, 8, 0},
                                            {-6, 9, 0},
                                            {5, 8, 0},
                                            {15, 9, 0},
                                            {-15, -1, 0},
                                            {-4, 0, 0},
                                            {8, -1, 0},
                                            {-12, -9, 0},
                                            {1, -9, 0},
                                            {13, -8, 0}}};

// Wall colours of the schools, one per marker (by school id), so neighbours are told apart.
constexpr std::array<glm::vec4, 6> kWalls{{{0.86f, 0.42f, 0.36f, 1},
                                           {0.40f, 0.62f, 0.86f, 1},
                                           {0.62f, 0.48f, 0.82f, 1},
                                           {0.90f, 0.70f, 0.36f, 1},
                                           {0.42f, 0.74f, 0.66f, 1},
                                           {0.84f, 0.52f, 0.70f, 1}}};
constexpr glm::vec4 kOwnRoof{0.98f, 0.80f, 0.16f, 1};
constexpr glm::vec4 kOwnBase{0.98f, 0.80f, 0.16f, 1};

// Colours a marker's building once its school is known: the wall by school id, and the player's own schools
// with a golden roof, flag and base so they stand out from the ones to attack.
class SchoolMarkerLook : public Component {
 public:
  Ref<SchoolObject> marker;
  Ref<MeshRenderer> wall, roof, pole, flag, base;

  void Update() override {
    if (!marker || (marker->school_id == shownId_ && marker->school.has_value() == shownLoaded_)) return;
    shownId_ = marker->school_id;
    shownLoaded_ = marker->school.has_value();
    const glm::vec4 w = kWalls[static_cast<std::size_t>(std::max(0, shownId_)) % kWalls.size()];
    if (wall) wall->color = w;
    GameManager* gm = GameManager::instance(engine()).get();
    const bool mine = shownLoaded_ && gm && gm->getPlayerId() != 0 && gm->getPlayerId() == marker->school->player_id;
    if (roof) roof->color = mine ? kOwnRoof : glm::vec4(glm::vec3(w) * 0.55f, 1);
    if (pole) pole->SetEnabled(mine);
    if (flag) flag->SetEnabled(mine);
    if (base) base->color = mine ? kOwnBase : glm::vec4(0.30f, 0.32f, 0.36f, 1);
    if (marker->owner) marker->owner->color = mine ? ui::colors::kAccent : ui::colors::kTextDim;
  }

 private:
  int shownId_ = -1;
  bool shownLoaded_ = false;
};

// A marker: a small school building standing out of the map towards the camera (-z), a collider the pointer
// presses, and the school's name and owner on a dark plate under it.
void BuildMarker(GameObject& root) {
  Engine& e = root.engine();
  auto* look = root.AddComponent<SchoolMarkerLook>();
  look->base = AddMesh(root, Shape::Box, {0, 0.1f, -0.05f}, {3.4f, 2.9f, 0.1f}, {0.30f, 0.32f, 0.36f, 1});
  look->wall = AddMesh(root, Shape::Box, {0, 0.1f, -0.7f}, {2.6f, 1.8f, 1.3f}, kWalls[0]);
  look->roof = AddMesh(root, Shape::Box, {0, 1.15f, -0.7f}, {2.9f, 0.35f, 1.5f}, {0.4f, 0.3f, 0.3f, 1});
  AddMesh(root, Shape::Box, {0, -0.35f, -1.36f}, {0.55f, 0.9f, 0.05f}, {0.25f, 0.18f, 0.14f, 1});  // door
  for (float x : {-0.85f, 0.85f})
    AddMesh(root, Shape::Box, {x, 0.35f, -1.36f}, {0.5f, 0.45f, 0.05f}, {0.85f, 0.93f, 1.0f, 1});  // windows
  look->pole = AddMesh(root, Shape::Box, {1.0f, 1.9f, -0.7f}, {0.08f, 1.2f, 0.08f}, {0.85f, 0.85f, 0.88f, 1});
  look->pole->SetEnabled(false);
  look->flag = AddMesh(root, Shape::Box, {1.35f, 2.25f, -0.7f}, {0.6f, 0.4f, 0.05f}, kOwnRoof);
  look->flag->SetEnabled(false);
  root.AddComponent<BoxCollider>()->size = {3.0f, 3.0f, 0.5f};
  auto* marker = root.AddComponent<SchoolObject>();
  look->marker = marker;
  auto& labels = e.CreateObject("Labels", &root.transform());
  labels.transform().SetLocalPosition({0, -2.2f, 0});
  auto* canvas = labels.AddComponent<Canvas>();
  canvas->renderMode = RenderMode::WorldSpace;
  canvas->worldUnitsPerPixel = 0.02f;
  canvas->pixelRect = {0, 0, 440, 110};
  labels.AddComponent<RectTransform>()->sizeDelta = {440, 110};
  auto& plate = e.CreateObject("Plate", &labels.transform());
  plate.AddComponent<RectTransform>()->sizeDelta = {440, 110};
  auto* plateImage = plate.AddComponent<Image>();
  plateImage->color = {0.05f, 0.06f, 0.10f, 0.78f};
  plateImage->raycastTarget = false;
  marker->school_name = ui::Label(e, "SchoolName", labels.transform(), ui::Place::Top(4, {430, 56}), "...", 34);
  marker->school_name->bold = true;
  marker->owner = ui::Label(e, "Owner", labels.transform(), ui::Place::Bottom(4, {430, 46}), "", 28,
                            TextAnchor::MiddleCenter, ui::colors::kTextDim);
}

// The town under the markers: ground, streets between the rows and columns of schools, parks and plain blocks.
void BuildTown(GameObject& town) {
  const glm::vec4 ground{0.55f, 0.66f, 0.46f, 1}, street{0.28f, 0.29f, 0.32f, 1}, line{0.92f, 0.88f, 0.62f, 1},
      park{0.36f, 0.58f, 0.32f, 1}, block{0.70f, 0.68f, 0.62f, 1}, water{0.28f, 0.52f, 0.80f, 1};
  AddMesh(town, Shape::Box, {0, 0, 0.25f}, {64, 36, 0.5f}, ground);
  // Streets: flat strips a little in front of the ground, with a centre line.
  for (float y : {4.2f, -4.8f}) {
    AddMesh(town, Shape::Box, {0, y, -0.02f}, {64, 1.3f, 0.04f}, street);
    AddMesh(town, Shape::Box, {0, y, -0.05f}, {64, 0.08f, 0.02f}, line);
  }
  for (float x : {-9.6f, -1.5f, 10.5f}) {
    AddMesh(town, Shape::Box, {x, 0, -0.03f}, {1.3f, 36, 0.04f}, street);
    AddMesh(town, Shape::Box, {x, 0, -0.06f}, {0.08f, 36, 0.02f}, line);
  }
  // A river along the top edge, parks and plain blocks in the gaps between schools.
  AddMesh(town, Shape::Box, {0, 13.6f, -0.01f}, {64, 2.4f, 0.02f}, water);
  const std::array<glm::vec4, 6> patches{{{-21, 1, 3.4f, 3.6f},
                                          {19.5f, 1, 4, 3.6f},
                                          {-5.5f, -12, 5, 2.6f},
                                          {6.5f, -12.5f, 4, 2},
                                          {20, -12, 4, 2.6f},
                                          {-21, -12, 3.4f, 2.6f}}};
  for (std::size_t i = 0; i < patches.size(); ++i) {
    const glm::vec4& p = patches[i];
    AddMesh(town, Shape::Box, {p.x, p.y, -0.015f}, {p.z, p.w, 0.03f}, i % 2 == 0 ? park : block);
  }
  // Trees in the parks.
  for (glm::vec2 t : {glm::vec2{-22, 2}, glm::vec2{-20.2f, 0.2f}, glm::vec2{-6.8f, -12.3f}, glm::vec2{-4.2f, -11.6f},
                      glm::vec2{6.8f, -11.8f}})
    AddMesh(town, Shape::Sphere, {t.x, t.y, -0.5f}, {1.1f, 1.1f, 1.1f}, {0.20f, 0.45f, 0.22f, 1});
}

// On the message panel while it says the squad is empty: "Open Squad", which takes the player to the menu's Squad
// screen. The panel is the game manager's and outlives the map, so the control goes onto it when the map starts
// and comes off again with the map.
class OpenSquadOffer : public Component {
 public:
  Ref<MapManger> map;

  void Start() override {
    GameManager* gm = GameManager::instance(engine()).get();
    GameObject* panel = gm ? gm->alertPanel.get() : nullptr;
    if (!panel) return;
    Transform* box = panel->transform().Find("MessageBox");
    Button* open =
        ui::MakeButton(engine(), kOpenSquadButton, box ? *box : panel->transform(),
                       ui::Place{{-320, 40}, {300, 100}, {0.5f, 0}, {0.5f, 0}}, "Open Squad", ui::colors::kGood);
    Ref<GameManager> manager(gm);
    Ref<MapManger> toMenu = map;
    Engine& e = engine();
    open->onClick.AddListener(*open, [manager, toMenu, &e] {
      if (GameManager* g = manager.get()) g->HideMessage();
      AskForSquadScreen(e);
      if (MapManger* m = toMenu.get()) m->BackToMenu();
    });
    button_ = Ref<GameObject>(&open->gameObject());
    Update();
  }
  void Update() override {
    GameObject* b = button_.get();
    if (!b) return;
    GameManager* gm = GameManager::instance(engine()).get();
    const bool asked = gm && gm->alertPanel && gm->alertPanel->activeSelf() && gm->messageText &&
                       gm->messageText->text == kEmptySquadMapMessage;
    if (b->activeSelf() != asked) b->SetActive(asked);
  }
  void OnDestroy() override {
    if (GameObject* b = button_.get()) Destroy(*b);
  }

 private:
  Ref<GameObject> button_;
};

void BuildPanel(Engine& e, Transform& canvas, MapManger& mm) {
  using ui::Place;
  auto& bar = ui::Panel(e, "TitleBar", canvas, Place::Top(0, {1920, 120}));
  ui::Label(e, "Title", bar.transform(), Place::Fill({260, 0}), "School map", 52)->bold = true;
  Ref<MapManger> ref(&mm);
  Button* back = ui::MakeButton(e, map::kBackButton, bar.transform(), Place::TopLeft({24, 20}, {200, 80}), "Back",
                                ui::colors::kNeutral);
  back->gameObject().AddComponent<BackControl>();
  back->onClick.AddListener([ref] {
    if (ref) ref->BackToMenu();
  });

  // The school's panel opens over the dimmed map, so it hides no marker and takes every press while open.
  auto& info = ui::Panel(e, map::kSchoolInfo, canvas, Place::Fill(), {0.02f, 0.03f, 0.06f, 0.55f});
  info.AddComponent<ModalLayer>();
  auto& card = ui::Panel(e, "SchoolCard", info.transform(), Place::At({0, 0}, {900, 700}));
  ui::Label(e, "Heading", card.transform(), Place::Top(24, {820, 50}), "School", 30, TextAnchor::MiddleCenter,
            ui::colors::kTextDim);
  mm.SchoolInfoGUI = &info;
  mm.SchoolInfoGUI_name = ui::Label(e, map::kSchoolInfoName, card.transform(), Place::Top(84, {840, 70}), "", 44);
  mm.SchoolInfoGUI_owner = ui::Label(e, map::kSchoolInfoOwner, card.transform(), Place::Top(164, {840, 56}), "", 32,
                                     TextAnchor::MiddleCenter, ui::colors::kAccent);
  // Who defends it (one portrait per squad slot), and what the attack puts at stake.
  mm.SchoolInfoGUI_defendersNote =
      ui::Label(e, map::kSchoolDefendersNote, card.transform(), Place::Top(236, {840, 44}),
                MapManger::kDefendersLoading, 28, TextAnchor::MiddleCenter, ui::colors::kTextDim);
  for (int slot = 0; slot < 6; ++slot) {
    const float x = (static_cast<float>(slot) - 2.5f) * 130.0f;
    Image* portrait = ui::Picture(e, map::kSchoolDefenderPrefix + std::to_string(slot), card.transform(),
                                  Place{{x, -288}, {116, 140}, {0.5f, 1}, {0.5f, 1}}, "CharIcon/card0");
    portrait->gameObject().SetActive(false);
    mm.SchoolInfoGUI_defenders.emplace_back(portrait);
  }
  mm.SchoolInfoGUI_stakes = ui::Label(e, map::kSchoolStakes, card.transform(), Place::Top(444, {840, 100}),
                                      MapManger::StakesLine(), 30, TextAnchor::MiddleCenter, ui::colors::kText);
  ui::MakeButton(e, map::kAttackButton, card.transform(), Place::BottomLeft({40, 36}, {260, 96}), "Attack",
                 ui::colors::kDanger)
      ->onClick.AddListener([ref] {
        if (ref) ref->AttackTheSchool();
      });
  Button* close = ui::MakeButton(e, map::kCloseButton, card.transform(), Place::BottomRight({40, 36}, {260, 96}),
                                 "Close", ui::colors::kNeutral);
  close->gameObject().AddComponent<BackControl>();
  close->onClick.AddListener([ref] {
    if (ref) ref->HideSchoolInfo();
  });
  info.SetActive(false);
}

}  // namespace

void BuildMapScene(Engine& e) {
  Engine::BuildScope scope(e);
  auto& cam = e.CreateObject(map::kCamera);
  cam.SetTag("MainCamera");
  cam.transform().SetPosition({0, 0, -46});
  auto* camera = cam.AddComponent<Camera>();
  camera->fieldOfView = 36.0f;
  // The same screen the UI is pressed on (the window sets both when it is resized).
  const glm::vec2 screen = e.Service<EventSystem>().screenSize();
  camera->pixelWidth = static_cast<int>(screen.x);
  camera->pixelHeight = static_cast<int>(screen.y);

  auto& town = e.CreateObject(map::kTown);
  town.transform().SetPosition({0, 0, 1});
  BuildTown(town);
  // The sun from behind the camera, so the fronts of the buildings are lit.
  auto& sun = e.CreateObject("Sun");
  auto* light = sun.AddComponent<Light>();
  light->direction = {-0.35f, -0.45f, 0.82f};
  light->intensity = 0.75f;
  light->ambient = {0.42f, 0.44f, 0.50f};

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
  managerObj.AddComponent<OpenSquadOffer>()->map = Ref<MapManger>(mm);
}

void RegisterMapScene(Engine& engine) {
  engine.resources().RegisterTemplate(map::kMarkerTemplate, &BuildMarker);
  engine.RegisterScene(kMapScene, kMapSceneName, &BuildMapScene);
}

}  // namespace brawl
