// Dragging an attacker through the battle camera with the pointer held on its collider.
#include <gtest/gtest.h>

#include "content/characters/character_templates.h"
#include "formation/move_objects.h"
#include "formation/position_setter.h"
#include "platform/input/pointer_input.h"
#include "platform/physics/physics.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using testing::TestGame;

// The ground box is 1 thick and centred at -0.5, so its top is y = 0, where the attacker stands.
// The camera looks down at it from behind and above. The pointer is a reference into the engine,
// so the game must be declared, and so built, before it.
struct DragField {
  TestGame game;
  Camera* cam;
  GameObject* attacker;
  MoveObjects* drag;
  PointerInput& pointer;
  DragField() : pointer(game.engine().Service<PointerInput>()) {
    RegisterCharacterTemplates(game.engine());
    auto& ground = game->CreateObject("ground");
    ground.transform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>()->size = {200, 1, 200};
    auto& camObject = game->CreateObject("BattleCamera");
    camObject.SetTag("MainCamera");
    camObject.transform().SetPosition({0, 20, -45});
    camObject.transform().SetEulerAngles({30, 0, 0});
    cam = camObject.AddComponent<Camera>();
    game->CreateObject("PositionSetter").AddComponent<PositionSetter>()->mainCamera = Ref<Camera>(cam);
    attacker = game->Instantiate("Character/Card1", {0, 0, -25});
    attacker->SetName("penyerang_card_0");
    drag = attacker->AddComponent<MoveObjects>();
    // Lets the new components start and the attacker settle before a test measures anything.
    game.RunFrames(2);
  }
  glm::vec2 ScreenOf(glm::vec3 p) const {
    const glm::vec3 s = cam->WorldToScreenPoint(p);
    return {s.x, s.y};
  }
};

// The depth is compared with a fresh projection of the attacker's position. The height has a
// looser tolerance, as the attacker rests on the ground through physics.
TEST(MoveObjects, StartTakesCameraDepthAndHeight) {
  DragField f;
  EXPECT_EQ(f.drag->mainCamera.get(), f.cam);
  EXPECT_NEAR(f.drag->CameraZDistance, f.cam->WorldToScreenPoint(f.attacker->transform().position()).z, 1e-3f);
  EXPECT_NEAR(f.drag->oldY, 0.0f, 0.05f);
  EXPECT_EQ(PositionSetter::instance(f.game.engine())->GetCameraSetter(), f.cam);
}

TEST(MoveObjects, SidewaysDragChangesOnlyXAndUpwardDragMovesAway) {
  DragField f;
  // Aims 0.9 above the feet so that the press lands on the attacker's body and not on the ground
  // at its base.
  const glm::vec2 grab = f.ScreenOf(f.attacker->transform().position() + glm::vec3(0, 0.9f, 0));
  f.pointer.Press(grab);
  f.game.RunFrames(2);  // press, then the first drag frame (its z jump)
  ASSERT_EQ(f.pointer.pressedObject(), f.attacker);
  const glm::vec3 start = f.attacker->transform().position();
  EXPECT_TRUE(f.game.LoggedContaining("diff "));
  f.pointer.MoveTo(grab + glm::vec2(150, 0));
  f.game.RunFrames(3);
  const glm::vec3 side = f.attacker->transform().position();
  EXPECT_GT(side.x, start.x + 1.0f);
  EXPECT_NEAR(side.y, start.y, 1e-3f);
  EXPECT_NEAR(side.z, start.z, 1e-3f);
  EXPECT_NEAR(side.x, f.drag->NewWorldPosition.x, 1e-4f);
  // x stays 150 pixels from the grab point, so the 80 pixels upward are the one change: they must
  // turn into z, with world x and height untouched.
  f.pointer.MoveTo(grab + glm::vec2(150, 80));
  f.game.RunFrames(2);
  const glm::vec3 up = f.attacker->transform().position();
  EXPECT_GT(up.z, side.z + 0.5f);
  EXPECT_NEAR(up.x, side.x, 1e-3f);
  EXPECT_NEAR(up.y, side.y, 1e-3f);
}

TEST(MoveObjects, NothingMovesOnceTheDragComponentIsGone) {
  DragField f;
  f.game->Destroy(*f.drag);
  // Runs a frame after the removal so that the position recorded next, and the press after it,
  // belong to an attacker without the component.
  f.game.RunFrames(1);
  const glm::vec3 before = f.attacker->transform().position();
  const glm::vec2 grab = f.ScreenOf(before + glm::vec3(0, 0.9f, 0));
  f.pointer.Press(grab);
  f.game.RunFrames(1);
  f.pointer.MoveTo(grab + glm::vec2(200, 100));
  f.game.RunFrames(3);
  EXPECT_NEAR(glm::length(f.attacker->transform().position() - before), 0.0f, 1e-3f);
}

}  // namespace
}  // namespace brawl
