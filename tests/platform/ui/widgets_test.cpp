// Widget rules: button presses gated by activity and canvas groups, the switcher, fill clamping, rectangles.
#include <gtest/gtest.h>

#include "platform/ui/canvas_switcher.h"
#include "platform/ui/widgets.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using testing::TestGame;

// Exercises widgets directly, without pointer events: buttons are pressed through Click, fields
// filled through Type, and rectangles read back after their anchors are set. The button and
// switcher tests share a small screen made of a root with a canvas group and a child button, so
// the button's answer depends on its own state and on everything above it. The remaining tests set
// a value on a single widget and check what it keeps or reports.
struct Screen {
  GameObject* root;
  CanvasGroup* group;
  Button* button;
  int clicks = 0;
};

// The group sits on the root and the button on a child, so blocking either the root or its group
// has to reach the button through the hierarchy.
Screen MakeScreen(Engine& e, const char* name) {
  Screen s{};
  s.root = &e.CreateObject(name);
  s.group = s.root->AddComponent<CanvasGroup>();
  auto& b = e.CreateObject(std::string(name) + "Button", &s.root->transform());
  s.button = b.AddComponent<Button>();
  return s;
}

TEST(ButtonTest, ClickCallsListenersInOrderOnlyWhenPressable) {
  TestGame game;
  Screen s = MakeScreen(game.engine(), "Login");
  std::vector<int> calls;
  s.button->onClick.AddListener([&] { calls.push_back(1); });
  s.button->onClick.AddListener([&] { calls.push_back(2); });

  EXPECT_TRUE(s.button->Click());
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));

  struct Case {
    const char* what;
    std::function<void()> block, unblock;
  };
  // Each case pairs one obstacle with its undo, so every case starts from a pressable button and
  // tests that obstacle alone.
  std::vector<Case> cases = {
      {"button not interactable", [&] { s.button->interactable = false; }, [&] { s.button->interactable = true; }},
      {"object inactive", [&] { s.button->gameObject().SetActive(false); },
       [&] { s.button->gameObject().SetActive(true); }},
      {"parent inactive", [&] { s.root->SetActive(false); }, [&] { s.root->SetActive(true); }},
      {"group not interactable", [&] { s.group->interactable = false; }, [&] { s.group->interactable = true; }},
      {"component disabled", [&] { s.button->SetEnabled(false); }, [&] { s.button->SetEnabled(true); }},
  };
  for (auto& c : cases) {
    calls.clear();
    c.block();
    EXPECT_FALSE(s.button->Click()) << c.what;
    EXPECT_TRUE(calls.empty()) << c.what;
    c.unblock();
    // Pressing again after the undo shows that the obstacle was the only reason for the refusal.
    // It also fills calls, which is why the loop clears it first.
    EXPECT_TRUE(s.button->Click()) << c.what;
  }
}

TEST(ButtonTest, FailingListenerIsLoggedAndDoesNotEscapeThePress) {
  TestGame game;
  Screen s = MakeScreen(game.engine(), "Login");
  int later = 0;
  s.button->onClick.AddListener([] { throw NullReferenceError("reference to a missing or destroyed object"); });
  s.button->onClick.AddListener([&] { ++later; });
  // Click still returns true: the result says that the press was accepted, not that its listeners
  // succeeded.
  EXPECT_TRUE(s.button->Click());
  EXPECT_TRUE(game.LoggedError("onClick"));
  EXPECT_EQ(later, 0);  // like one throwing hook, the rest of that press is skipped
}

TEST(ButtonTest, InnerGroupIgnoringParentsStaysPressable) {
  TestGame game;
  Screen s = MakeScreen(game.engine(), "Main");
  auto* inner = s.button->gameObject().AddComponent<CanvasGroup>();
  inner->ignoreParentGroups = true;
  s.group->interactable = false;
  EXPECT_TRUE(s.button->Click());
  // Ignoring parent groups does not exempt the button from the inner group itself, which can still
  // block it.
  inner->interactable = false;
  EXPECT_FALSE(s.button->Click());
}

TEST(CanvasSwitcherTest, ShowsOneGroupAndHidesTheOther) {
  TestGame game;
  Screen login = MakeScreen(game.engine(), "Login");
  Screen main = MakeScreen(game.engine(), "Main");
  main.root->SetActive(false);
  // The target starts both inactive and hidden, so the switch has to undo the two states together.
  main.group->Hide();
  auto* switcher = game->CreateObject("Switcher").AddComponent<CanvasSwitcher>();

  // The group to show comes first and the one to hide second. Swapping them would still compile,
  // as both are canvas groups.
  switcher->Switch(*main.group, *login.group);

  EXPECT_TRUE(main.root->activeSelf());
  EXPECT_TRUE(main.group->IsVisible());
  EXPECT_FLOAT_EQ(main.group->alpha, 1.0f);
  EXPECT_TRUE(main.group->blocksRaycasts);
  EXPECT_FALSE(login.group->IsVisible());
  EXPECT_FALSE(login.group->blocksRaycasts);
  EXPECT_FALSE(login.button->Click());
  EXPECT_TRUE(main.button->Click());
}

TEST(ImageTest, FillAmountStaysWithinRangeAndSpriteResolvesByName) {
  TestGame game;
  auto* img = game->CreateObject("Bar").AddComponent<Image>();
  // Pairs of input and stored value: -0.5 is raised to 0, 0.25 is kept, and 3 is cut to 1.
  for (auto [in, out] : std::vector<std::pair<float, float>>{{-0.5f, 0.0f}, {0.25f, 0.25f}, {3.0f, 1.0f}}) {
    img->SetFillAmount(in);
    EXPECT_FLOAT_EQ(img->fillAmount(), out);
  }
  game->resources().Register<Sprite>("ui/coin", std::make_shared<Sprite>(Sprite{"coin", {32, 32}}));
  img->SetSprite("ui/coin");
  ASSERT_TRUE(img->sprite);
  EXPECT_EQ(img->sprite->name, "coin");
  // A name that resolves to nothing is still remembered, but the earlier sprite is dropped so the
  // old picture does not linger.
  img->SetSprite("ui/missing");
  EXPECT_EQ(img->spriteName, "ui/missing");
  EXPECT_FALSE(img->sprite);
}

TEST(InputFieldTest, TypingHonoursLimitAndTellsListeners) {
  TestGame game;
  auto* field = game->CreateObject("Name").AddComponent<InputField>();
  std::vector<std::string> seen;
  field->onValueChanged.AddListener([&](const std::string& t) { seen.push_back(t); });
  field->characterLimit = 4;
  // Type replaces the whole text instead of appending, and the cut to four characters happens
  // before the comparison. The second call therefore yields the same text and raises no event.
  field->Type("Budiman");
  field->Type("Budi");  // unchanged: no event
  EXPECT_EQ(field->text, "Budi");
  EXPECT_EQ(seen, (std::vector<std::string>{"Budi"}));
  // The limit counts characters: a name with multi-byte letters keeps whole letters.
  field->Type(
      "R\xC3\xA9n\xC3\xA9"
      "e!");
  // Four characters are kept in six bytes, since each accented letter takes two. A limit on bytes
  // would have lost the last letter.
  EXPECT_EQ(field->text, "R\xC3\xA9n\xC3\xA9");
  field->Type("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
  // Five characters of three bytes each are cut to four, leaving twelve whole bytes.
  EXPECT_EQ(field->text, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
}

TEST(RectTransformTest, RectFollowsAnchorsPivotAndCanvasScale) {
  TestGame game;
  auto& canvasObj = game->CreateObject("Canvas");
  auto* canvas = canvasObj.AddComponent<Canvas>();
  canvas->pixelRect = {0, 0, 800, 600};
  canvas->scaleFactor = 2.0f;  // 400 x 300 layout units
  auto& panel = game->CreateObject("Panel", &canvasObj.transform());
  auto* pr = panel.AddComponent<RectTransform>();
  pr->anchorMin = {0, 0};
  pr->anchorMax = {1, 1};
  pr->sizeDelta = {0, 0};
  auto& marker = game->CreateObject("Marker", &panel.transform());
  auto* mr = marker.AddComponent<RectTransform>();
  mr->sizeDelta = {20, 10};
  mr->anchoredPosition = {5, -5};

  EXPECT_EQ(pr->rect(), (UIRect{0, 0, 400, 300}));
  // Rectangles are in layout units, not pixels. The panel fills 400 x 300, so its centre is 200,
  // 150; moving by 5, -5 and taking off half of the 20 x 10 size gives 195, 140.
  EXPECT_EQ(mr->rect(), (UIRect{195, 140, 20, 10}));
}

}  // namespace
}  // namespace brawl
