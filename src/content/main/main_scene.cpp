// Layout of the scene "Main": the field, the camera, the keeper of the fighters and the way back.
#include "content/main/main_scene.h"

#include <glm/gtc/quaternion.hpp>

#include "content/characters/character_templates.h"
#include "content/main/shared_playground.h"
#include "content/ui/ui_builders.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"

namespace brawl {

void BuildMainScene(Engine& e) {
  Engine::BuildScope scope(e);
  auto& ground = e.CreateObject("Ground");
  ground.transform().SetPosition({0, -0.5f, 0});
  ground.AddComponent<BoxCollider>()->size = {60, 1, 60};

  auto& cam = e.CreateObject("Main Camera");
  cam.SetTag("MainCamera");
  cam.transform().SetPosition({0, 18, -24});
  cam.transform().SetRotation(glm::angleAxis(glm::radians(36.0f), glm::vec3(1, 0, 0)));
  cam.AddComponent<Camera>();

  auto& keeper = e.CreateObject(kPlayground);
  auto* playground = keeper.AddComponent<SharedPlayground>();

  auto& canvas = e.CreateObject("Canvas");
  canvas.AddComponent<Canvas>();
  ui::Label(e, "Title", canvas.transform(), ui::Place::Top(30, {900, 70}), "Main", 44);
  auto* leave = ui::MakeButton(e, kLeaveButton, canvas.transform(), ui::Place::TopLeft({40, 30}, {260, 90}), "Leave",
                               ui::colors::kDanger);
  leave->onClick.AddListener([ref = Ref<SharedPlayground>(playground)] {
    if (ref) ref->Leave();
  });
}

void RegisterMainScene(Engine& engine) {
  if (!engine.resources().HasTemplate("Character/PlayerController")) RegisterCharacterTemplates(engine);
  engine.RegisterScene(kMainScene, kMainSceneName, &BuildMainScene);
}

}  // namespace brawl
