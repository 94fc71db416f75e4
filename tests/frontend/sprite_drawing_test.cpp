// A flat picture in the world (a sandbox tile) drawn offscreen in its colour where it stands, nothing beside it.
#include <gtest/gtest.h>

#include "frontend/drawn_game.h"
#include "platform/render/camera.h"
#include "platform/render/sprite_renderer.h"
#include "support/test_game.h"

namespace brawl {
namespace {

TEST(SpriteDrawingTest, ATileShowsItsColourWhereItStands) {
  testing::TestGame game;
  auto& cam = game->CreateObject("Cam");
  cam.SetTag("MainCamera");
  cam.transform().SetPosition({0, 0, -10});
  auto* camera = cam.AddComponent<Camera>();
  auto& tile = game->CreateObject("Tile");
  auto* sprite = tile.AddComponent<SpriteRenderer>();
  sprite->color = {0.1f, 0.9f, 0.1f, 1.0f};
  sprite->size = {2.0f, 2.0f};
  frontend::Frontend fe(game.engine());
  testing::OpenWindow(fe);
  game.RunFrames(1);

  auto frame = testing::Draw(fe);
  const glm::vec3 centre = camera->WorldToScreenPoint({0, 0, 0});
  const glm::ivec4 c = frame.At({centre.x, centre.y});
  EXPECT_TRUE(c.g > 200 && c.r < 60 && c.b < 60) << testing::Str(c);
  const glm::vec3 beside = camera->WorldToScreenPoint({3, 0, 0});
  const glm::ivec4 b = frame.At({beside.x, beside.y});
  EXPECT_FALSE(b.g > 200 && b.r < 60 && b.b < 60) << testing::Str(b);
}

}  // namespace
}  // namespace brawl
