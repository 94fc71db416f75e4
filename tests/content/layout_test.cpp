// Every screen's layout fits every window: from 800x600 to 3840x2160, in 4:3, 16:9 and 21:9, no control leaves the
// window. Each scene is laid out with everything in it shown at once (every panel, screen and dialog), so a control
// that only some flow opens is measured too.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "content/battle/replay_controls_layout.h"
#include "platform/core/engine.h"
#include "platform/ui/event_system.h"
#include "platform/ui/widgets.h"
#include "support/shown_scenes.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using testing::TestGame;

// The scenes a player sees, and the battle with a watched replay's controls over it (marks at both ends).
std::vector<testing::ShownScene> ScenesAndReplayControls() {
  auto scenes = testing::PlayerScenes();
  scenes.push_back({"replay controls", [](Engine& e) {
                      RegisterBattleScene(e);
                      e.LoadScene(kBattleScene);
                      BuildReplayControls(e, {{0, true}, {1200, false}, {3000, true}}, 3000);
                    }});
  return scenes;
}

std::string PathOf(const GameObject& o) {
  std::string p = o.name();
  for (const Transform* t = o.transform().parent(); t; t = t->parent()) p = t->gameObject().name() + "/" + p;
  return p;
}

TEST(Layout, EveryControlStaysInsideTheWindowAtEverySize) {
  const glm::vec2 sizes[] = {{800, 600},   {1024, 768},  {1280, 720}, {1920, 1080},
                             {2560, 1080}, {3840, 2160}, {3440, 1440}};
  for (const testing::ShownScene& s : ScenesAndReplayControls()) {
    SCOPED_TRACE(s.name);
    TestGame game;
    s.enter(game.engine());
    game.RunFrames(2);
    testing::ShowEveryCanvas(game.engine());
    auto& events = game->Service<EventSystem>();
    int measured = 0;
    for (glm::vec2 size : sizes) {
      SCOPED_TRACE(std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y)));
      events.SetScreenSize(size);
      events.FitCanvases();
      for (auto* r : game->FindObjectsOfType<RectTransform>()) {
        const GameObject& o = r->gameObject();
        const bool control = o.GetComponent<Button>() || o.GetComponent<Text>() || o.GetComponent<InputField>();
        if (!control || !o.activeInHierarchy() || testing::ClippedOrInTheWorld(o)) continue;
        const UIRect rect = ScreenRect(*r);
        ++measured;
        EXPECT_TRUE(rect.x >= -0.5f && rect.y >= -0.5f && rect.x + rect.width <= size.x + 0.5f &&
                    rect.y + rect.height <= size.y + 0.5f)
            << PathOf(o) << " at " << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
      }
    }
    EXPECT_GT(measured, 20);
  }
}

}  // namespace
}  // namespace brawl
