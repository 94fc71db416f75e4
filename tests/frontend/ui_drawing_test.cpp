// Canvases drawn offscreen and read back: the sign-up button and its label, canvas-group fades, filled images,
// scaling on resize, and the screenshot file.
#include <gtest/gtest.h>

#include <SDL_image.h>
#include <unistd.h>

#include <filesystem>

#include "account/account_fixture.h"
#include "content/menu/menu_scene.h"
#include "frontend/drawn_game.h"
#include "platform/input/pointer_input.h"

namespace brawl {
namespace {

using testing::AccountFixture;
using testing::Draw;
using testing::Near;
using testing::TestGame;

// Loads the real menu scene and reads the sign-up button back from the drawn pixels, so the
// expected colour comes from the live components rather than from constants.
TEST(UiDrawingTest, SignUpButtonShowsItsColourWithTheLabelInside) {
  AccountFixture f;
  RegisterMenuScene(f.game.engine());
  f.game.LoadScene(kMenuScene);
  f.game.RunFrames(1);
  frontend::Frontend fe(f.game.engine());
  testing::OpenWindow(fe);
  auto frame = Draw(fe);
  GameObject* button = f.game.Find(menu::kButtonLogin);
  ASSERT_NE(button, nullptr);
  const UIRect r = testing::RectOf(*button);
  ASSERT_GT(r.width, 20);
  // The drawn colour is the image's own colour multiplied by the button's current tint, so the
  // check holds for whatever tint the button has at this moment.
  const glm::vec4 colour = button->GetComponent<Image>()->color * button->GetComponent<Button>()->CurrentTint();
  // Near its corners the button is its own colour; the label's glyphs differ from it inside the rectangle.
  EXPECT_TRUE(Near(frame.At(r, {0.04f, 0.1f}), colour)) << testing::Str(frame.At(r, {0.04f, 0.1f}));
  EXPECT_TRUE(Near(frame.At(r, {0.96f, 0.9f}), colour));
  // Counts pixels that differ from the button's colour by more than a tolerance of 40, over each
  // column and every second row. More than 30 of them are taken as label glyphs.
  int ink = 0;
  for (int x = static_cast<int>(r.x); x < r.x + r.width; ++x)
    for (int y = static_cast<int>(r.y); y < r.y + r.height; y += 2)
      if (!Near(frame.At({x, y}), colour, 40)) ++ink;
  EXPECT_GT(ink, 30) << "no label pixels inside the button";
  // Just outside the button is not the button.
  EXPECT_FALSE(Near(frame.At({r.x - 3, r.y + r.height / 2}), colour));
}

// A 1920x1080 canvas with one element per case, each a plain colour.
struct Board {
  TestGame game;
  GameObject* canvas = nullptr;
  // Anchor and pivot are the same point, so pos is the offset of that point of the element from
  // the same point of the canvas. With anchor {1, 1}, pos {-20, -20} and size {200, 100}, the box
  // spans 220 to 20 units left of the right edge and 120 to 20 below the top.
  GameObject* Add(const char* name, glm::vec2 anchor, glm::vec2 pos, glm::vec2 size, glm::vec4 colour) {
    auto& o = game->CreateObject(name, &canvas->transform());
    auto* r = o.AddComponent<RectTransform>();
    r->anchorMin = r->anchorMax = r->pivot = anchor;
    r->anchoredPosition = pos;
    r->sizeDelta = size;
    o.AddComponent<Image>()->color = colour;
    return &o;
  }
  // The canvas must exist before the first Add, which parents to it. The opaque black backdrop
  // gives unfilled areas a known colour, and it is no raycast target, so it takes no clicks.
  Board() {
    canvas = &game->CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    Add("Backdrop", {0.5f, 0.5f}, {0, 0}, {1920, 1080}, {0, 0, 0, 1})->GetComponent<Image>()->raycastTarget = false;
  }
};

TEST(UiDrawingTest, CanvasGroupAtAlphaZeroDrawsNothingAndLetsClicksThrough) {
  Board b;
  auto* under = b.Add("Under", {0.5f, 0.5f}, {0, 0}, {400, 400}, {0, 0, 1, 1});
  auto* under_button = under->AddComponent<Button>();
  int clicks = 0;
  under_button->onClick.AddListener([&] { ++clicks; });
  auto* faded = b.Add("Faded", {0.5f, 0.5f}, {0, 0}, {400, 400}, {1, 0, 0, 1});
  // Adding 100 here and 1 below tells the receivers apart: a total of 1 means one click on Under
  // alone, 100 one on Faded alone, 101 one on both.
  faded->AddComponent<Button>()->onClick.AddListener([&] { clicks += 100; });
  faded->AddComponent<CanvasGroup>()->Hide();
  b.game.RunFrames(1);
  frontend::Frontend fe(b.game.engine());
  testing::OpenWindow(fe);
  b.game.RunFrames(1);
  const UIRect r = testing::RectOf(*faded);
  EXPECT_TRUE(Near(Draw(fe).At(r, {0.5f, 0.5f}), {0, 0, 1, 1}));
  auto& pointer = b.game->Service<PointerInput>();
  // Press and release are separated by a frame, so the game sees the button held before it is let
  // go.
  pointer.MoveTo(testing::Centre(r));
  pointer.Press(testing::Centre(r));
  b.game.RunFrames(1);
  pointer.Release();
  b.game.RunFrames(2);
  EXPECT_EQ(clicks, 1);
}

TEST(UiDrawingTest, FilledImageDrawsItsFillOfTheWidth) {
  Board b;
  auto* bar = b.Add("Bar", {0.5f, 0.5f}, {0, 0}, {1000, 100}, {0, 1, 0, 1});
  auto* img = bar->GetComponent<Image>();
  img->type = ImageType::Filled;
  img->SetFillAmount(0.4f);
  frontend::Frontend fe(b.game.engine());
  testing::OpenWindow(fe);
  b.game.RunFrames(1);
  auto frame = Draw(fe);
  const UIRect r = testing::RectOf(*bar);
  int green = 0;
  // The scan starts 5 pixels before the bar and ends 5 after it, so a fill that spills over either
  // end is counted too.
  for (int x = static_cast<int>(r.x) - 5; x < r.x + r.width + 5; ++x)
    if (Near(frame.At({x, r.y + r.height / 2}), {0, 1, 0, 1}, 20)) ++green;
  EXPECT_NEAR(green, 0.4f * r.width, 2.0f);
  EXPECT_TRUE(Near(frame.At(r, {0.2f, 0.5f}), {0, 1, 0, 1}));
  // With a fill of 0.4 from the left, the sample at 0.2 of the width is green and the one at 0.6
  // shows the black backdrop.
  EXPECT_TRUE(Near(frame.At(r, {0.6f, 0.5f}), {0, 0, 0, 1}));
}

TEST(UiDrawingTest, ResizeChangesTheScaleAndKeepsAnAnchoredElementInItsCorner) {
  Board b;
  b.Add("TopRight", {1, 1}, {-20, -20}, {200, 100}, {1, 1, 0, 1});
  frontend::Frontend fe(b.game.engine());
  testing::OpenWindow(fe);
  struct Case {
    int w, h;
  };
  // Starting at 0, the first size only has to give a nonzero scale; the second must differ from
  // the first.
  float lastScale = 0;
  for (Case c : {Case{1280, 720}, Case{800, 600}}) {
    fe.window().Resize(c.w, c.h);
    fe.PollEvents();
    b.game.RunFrames(1);
    auto frame = Draw(fe);
    const float scale = b.canvas->GetComponent<Canvas>()->scaleFactor;
    EXPECT_NE(scale, lastScale) << c.w << "x" << c.h;
    lastScale = scale;
    // The element's top-right corner stays 20 layout units in from the window's.
    const float inset = 20 * scale;
    // Screen y grows upwards here, so the top-right corner lies at (w - inset, h - inset). At a
    // scale of 0.5 the inset is 10, and for 1280x720 the samples are (1267, 707) inside and (1273,
    // 713) outside.
    EXPECT_TRUE(Near(frame.At({c.w - inset - 3, c.h - inset - 3}), {1, 1, 0, 1})) << c.w << "x" << c.h;
    EXPECT_FALSE(Near(frame.At({c.w - inset + 3, c.h - inset + 3}), {1, 1, 0, 1})) << c.w << "x" << c.h;
  }
}

TEST(UiDrawingTest, ScreenshotIsAPngOfTheWindowSize) {
  Board b;
  b.Add("Box", {0.5f, 0.5f}, {0, 0}, {300, 300}, {1, 0.5f, 0, 1});
  frontend::Frontend fe(b.game.engine());
  testing::OpenWindow(fe, 960, 540);
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("brawl-shots-" + std::to_string(::getpid()));
  fe.SetScreenshotDir(dir);
  b.game.RunFrames(1);
  std::string why;
  ASSERT_TRUE(fe.Screenshot("check", why)) << why;
  const auto file = dir / "0001-scene-check.png";
  SDL_Surface* s = IMG_Load(file.string().c_str());
  ASSERT_NE(s, nullptr) << IMG_GetError() << " " << file;
  EXPECT_EQ(s->w, 960);
  EXPECT_EQ(s->h, 540);
  SDL_FreeSurface(s);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brawl
