// Layout of the scene "Main": the field, the camera, the keeper of the fighters and the way back.
#include "content/main/main_scene.h"

#include <glm/gtc/quaternion.hpp>

#include "content/characters/character_templates.h"
#include "content/main/shared_playground.h"
#include "content/ui/ui_builders.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/back_control.h"

namespace brawl {

void BuildMainScene(Engine& e) {
  Engine::BuildScope scope(e);
  auto& ground = e.CreateObject("Ground");
  ground.transform().SetPosition({0, -0.5f, 0});
  ground.AddComponent<BoxCollider>()->size = {60, 1, 60};
  // A square with paths, a fountain in the middle and trees at the corners, so a walk has somewhere to go.
  AddMesh(ground, Shape::Box, {0, 0, 0}, {60, 1, 60}, {0.36f, 0.6f, 0.3f, 1});
  AddMesh(ground, Shape::Plane, {0, 0.51f, 0}, {4, 1, 58}, {0.78f, 0.7f, 0.55f, 1});
  AddMesh(ground, Shape::Plane, {0, 0.51f, 0}, {58, 1, 4}, {0.78f, 0.7f, 0.55f, 1});
  auto& fountain = e.CreateObject("Fountain");
  fountain.transform().SetPosition({0, 0.4f, 8});
  fountain.AddComponent<BoxCollider>()->size = {4, 0.8f, 4};
  AddMesh(fountain, Shape::Cylinder, {0, 0, 0}, {4.2f, 0.8f, 4.2f}, {0.7f, 0.72f, 0.76f, 1})->castShadow = true;
  AddMesh(fountain, Shape::Cylinder, {0, 0.42f, 0}, {3.6f, 0.05f, 3.6f}, {0.3f, 0.6f, 0.95f, 1})->unlit = true;
  AddMesh(fountain, Shape::Cylinder, {0, 1.0f, 0}, {0.5f, 1.6f, 0.5f}, {0.75f, 0.77f, 0.8f, 1});
  for (glm::vec3 at : {glm::vec3(-18, 0, 18), glm::vec3(18, 0, 18), glm::vec3(-18, 0, -14), glm::vec3(18, 0, -14)}) {
    auto& tree = e.CreateObject("Tree");
    tree.transform().SetPosition(at);
    AddMesh(tree, Shape::Cylinder, {0, 1.0f, 0}, {0.6f, 2.0f, 0.6f}, {0.45f, 0.3f, 0.18f, 1})->castShadow = true;
    AddMesh(tree, Shape::Sphere, {0, 3.0f, 0}, glm::vec3(3.0f), {0.2f, 0.48f, 0.22f, 1})->castShadow = true;
  }

  auto& cam = e.CreateObject("Main Camera");
  cam.SetTag("MainCamera");
  // Near enough behind the player's fighter to see it walk; it follows that fighter (LobbyCamera).
  cam.transform().SetPosition(kCameraOffset);
  cam.transform().SetRotation(glm::angleAxis(glm::radians(36.0f), glm::vec3(1, 0, 0)));
  cam.AddComponent<Camera>()->fieldOfView = 50;

  auto& keeper = e.CreateObject(kPlayground);
  auto* playground = keeper.AddComponent<SharedPlayground>();
  cam.AddComponent<LobbyCamera>();

  auto& canvas = e.CreateObject("Canvas");
  canvas.AddComponent<Canvas>();
  ui::Label(e, "Title", canvas.transform(), ui::Place::Top(30, {900, 70}), "Main", 44);
  auto* leave = ui::MakeButton(e, kLeaveButton, canvas.transform(), ui::Place::TopLeft({40, 30}, {260, 90}), "Leave",
                               ui::colors::kDanger);
  leave->onClick.AddListener([ref = Ref<SharedPlayground>(playground)] {
    if (ref) ref->Leave();
  });

  // Who is here: the room and its members in a corner, a name over each fighter.
  auto* labels = canvas.AddComponent<LobbyLabels>();
  auto& roster = ui::Panel(e, "MemberList", canvas.transform(), ui::Place::TopRight({30, 30}, {460, 240}),
                           {0.05f, 0.06f, 0.1f, 0.72f});
  labels->roster =
      Ref<Text>(ui::Label(e, "Members", roster.transform(), ui::Place::Fill({20, 16}), "", 26, TextAnchor::UpperLeft));
  for (int i = 0; i < 16; ++i) {
    Text* tag = ui::Label(e, "NameTag", canvas.transform(), ui::Place::At({0, 0}, {320, 40}), "", 24,
                          TextAnchor::LowerCenter, {1.0f, 0.95f, 0.6f, 1});
    tag->wrap = false;
    if (auto* r = tag->gameObject().GetComponent<RectTransform>()) r->pivot = {0.5f, 0.0f};
    tag->gameObject().SetActive(false);
    labels->tags.push_back(Ref<Text>(tag));
  }

  // Escape here offers to leave the room.
  auto& ask = ui::Question(
      e, "LeaveRoomPanel", canvas.transform(), "Leave the room?", "LeaveRoom", "Leave room",
      [ref = Ref<SharedPlayground>(playground)] {
        if (ref) ref->Leave();
      },
      52);
  Ref<GameObject> askRef(&ask);
  canvas.AddComponent<EscapeAnswer>()->panel = askRef;
}

void RegisterMainScene(Engine& engine) {
  if (!engine.resources().HasTemplate("Character/PlayerController")) RegisterCharacterTemplates(engine);
  engine.RegisterScene(kMainScene, kMainSceneName, &BuildMainScene);
}

}  // namespace brawl
