// Every text of every screen fits its box at every window size: the window draws a text at its size or, when that
// would overflow, a step smaller (never below 60 %); measured here with the window's own font, as it draws.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "frontend/drawn_game.h"
#include "frontend/texture_cache.h"
#include "frontend/ui_renderer.h"
#include "support/shown_scenes.h"
#include "support/test_game.h"

namespace brawl {
namespace {

TEST(TextFit, EveryTextFitsItsBoxAtEverySize) {
  const glm::vec2 sizes[] = {{800, 600}, {1280, 720}, {1920, 1080}, {2560, 1080}};
  for (const testing::ShownScene& s : testing::PlayerScenes()) {
    SCOPED_TRACE(s.name);
    testing::TestGame game;
    frontend::Frontend fe(game.engine());
    testing::OpenWindow(fe);
    s.enter(game.engine());
    game.RunFrames(2);
    testing::ShowEveryCanvas(game.engine());
    frontend::TextureCache cache(game->log());
    auto& events = game->Service<EventSystem>();
    int measured = 0, shrunk = 0;
    for (glm::vec2 size : sizes) {
      SCOPED_TRACE(std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y)));
      events.SetScreenSize(size);
      events.FitCanvases();
      for (auto* t : game->FindObjectsOfType<Text>()) {
        const GameObject& o = t->gameObject();
        if (t->text.empty() || !o.activeInHierarchy() || testing::ClippedOrInTheWorld(o)) continue;
        const Canvas* canvas = CanvasOf(o);
        const UIRect box = ScreenRect(*o.GetComponent<RectTransform>());
        const int asked = static_cast<int>(std::lround(t->fontSize * (canvas ? canvas->scaleFactor : 1.0f)));
        int used = 0;
        const frontend::Texture* tex =
            frontend::FitText(cache, t->text, box, asked, t->bold, t->wrap, t->alignment, &used);
        ASSERT_NE(tex, nullptr) << o.name();
        ++measured;
        shrunk += used < asked;
        EXPECT_TRUE(tex->size.x <= box.width + 1 && tex->size.y <= box.height + 1)
            << o.name() << " \"" << t->text << "\": " << tex->size.x << "x" << tex->size.y << " in " << box.width << "x"
            << box.height << " at " << used << " px";
      }
    }
    EXPECT_GT(measured, 10);
    std::printf("%s: %d texts measured, %d drawn smaller to fit\n", s.name, measured, shrunk);
  }
}

}  // namespace
}  // namespace brawl
