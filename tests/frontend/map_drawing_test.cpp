// A school marker of the map drawn offscreen: its building where it stands and its name in the world-space
// label under it.
#include <gtest/gtest.h>

#include "content/map/map_scene.h"
#include "frontend/drawn_game.h"
#include "map/map_manger.h"
#include "platform/render/camera.h"
#include "support/test_game.h"

namespace brawl {
namespace {

TEST(MapDrawingTest, MarkerShowsItsBuildingAndItsNameUnderIt) {
  testing::TestGame game;
  RegisterMapScene(game.engine());
  auto& cam = game->CreateObject("Cam");
  cam.SetTag("MainCamera");
  cam.transform().SetPosition({0, 0, -20});
  auto* camera = cam.AddComponent<Camera>();
  GameObject* marker = game->Instantiate(map::kMarkerTemplate, {0, 0, 0});
  ASSERT_NE(marker, nullptr);
  frontend::Frontend fe(game.engine());
  testing::OpenWindow(fe);
  game.RunFrames(1);
  marker->GetComponent<SchoolObject>()->school_name->text = "SMA Uji Coba";

  auto frame = testing::Draw(fe);
  // The wall (the first marker colour, a warm red) in front of the marker's centre, not the sky.
  const glm::vec3 wall = camera->WorldToScreenPoint({0, 0.1f, -1.4f});
  const glm::ivec4 c = frame.At({wall.x, wall.y});
  EXPECT_TRUE(c.r > c.b + 40 && c.r > c.g + 40) << testing::Str(c);
  // The name: light glyphs on the dark plate in the upper half of the label under the building.
  const glm::vec3 label = camera->WorldToScreenPoint(marker->transform().TransformPoint({0, -2.2f, 0}));
  int ink = 0;
  for (int y = static_cast<int>(label.y); y < label.y + 30; ++y)
    for (int x = static_cast<int>(label.x) - 120; x < label.x + 120; ++x) {
      const glm::ivec4 p = frame.At({x, y});
      if (p.r > 180 && p.g > 180 && p.b > 180) ++ink;
    }
  EXPECT_GT(ink, 40) << "no name drawn under the marker";
}

}  // namespace
}  // namespace brawl
