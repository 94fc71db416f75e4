// The Escape rule: the top-most open layer only; a modal layer shields what is under it; with nothing to press the
// scene answers.
#include <gtest/gtest.h>

#include "platform/ui/back_control.h"
#include "platform/ui/widgets.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using testing::TestGame;

// Builds small canvases of screens, pickers and panels, sends Escape presses, and checks which
// control was pressed or whether the scene was asked instead. Each control made here appends its
// name to a shared list, and a listener on the escape service counts the presses nobody took.
// Every test therefore reads its result from those two records and from which objects are active.
struct Layers {
  TestGame game;
  // Initialised from game, so it must stay declared after it: members are built in declaration
  // order.
  GameObject& canvas = [this]() -> GameObject& {
    auto& c = game->CreateObject("Canvas");
    c.AddComponent<Canvas>();
    return c;
  }();
  std::vector<std::string> pressed;
  int unanswered = 0;
  Layers() {
    game->Service<EscapeEvents>().unanswered.AddListener([this] { ++unanswered; });
  }
  GameObject& Node(const char* name, GameObject& parent) {
    auto& o = game->CreateObject(name, &parent.transform());
    o.AddComponent<RectTransform>();
    return o;
  }
  Button& Control(const char* name, GameObject& parent, bool marked = false) {
    auto& o = Node(name, parent);
    o.AddComponent<Image>();
    if (marked) o.AddComponent<BackControl>();
    auto* b = o.AddComponent<Button>();
    // Stores the name pointer, not a copy, so callers must pass text that outlives the button, as
    // string literals do.
    b->onClick.AddListener([this, name] { pressed.push_back(name); });
    return *b;
  }
};

TEST(EscapeRule, ActsOnTheTopMostOpenLayerOnly) {
  struct Case {
    const char* name;
    bool pickerOpen, pickerHasWayBack, screenShown;
    std::vector<std::string> pressed;
    int unanswered;
  };
  const Case cases[] = {
      {"a screen's way back", false, false, true, {"BackButton"}, 0},
      {"an open picker's own close before the screen's back", true, true, true, {"ClosePicker"}, 0},
      {"a picker without a way back takes the press", true, false, true, {}, 0},
      {"nothing to press: the scene answers", false, false, false, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layers l;
    auto& screen = l.Node("Screen", l.canvas);
    l.Control("BackButton", screen, true);
    auto& picker = l.Node("Picker", screen);
    picker.AddComponent<ModalLayer>();
    if (c.pickerHasWayBack) l.Control("ClosePicker", picker, true);
    // Not marked as a way back, so Escape must never press it. In the third case it is the open
    // picker's only control, and the list stays empty.
    l.Control("PickThis", picker);
    picker.SetActive(c.pickerOpen);
    screen.SetActive(c.screenShown);
    PressEscape(l.game.engine());
    EXPECT_EQ(l.pressed, c.pressed);
    EXPECT_EQ(l.unanswered, c.unanswered);
  }
}

TEST(EscapeRule, AnOverlayOnAnotherCanvasShieldsTheScreenUnderIt) {
  Layers l;
  auto& screen = l.Node("Shop", l.canvas);
  l.Control("BackButton", screen, true);
  auto& overlay = l.game->CreateObject("AdOverlay");
  // The overlay is not a child of the first canvas, so its higher sorting order is what puts it
  // above the shop.
  overlay.AddComponent<Canvas>()->sortingOrder = 1000;
  overlay.AddComponent<ModalLayer>();
  PressEscape(l.game.engine());
  EXPECT_TRUE(l.pressed.empty());
  overlay.SetActive(false);
  PressEscape(l.game.engine());
  EXPECT_EQ(l.pressed, std::vector<std::string>{"BackButton"});
}

TEST(EscapeRule, TheScenesAnswerOpensItsPanelWhoseWayBackClosesIt) {
  Layers l;
  auto& panel = l.Node("QuitPanel", l.canvas);
  panel.AddComponent<ModalLayer>();
  Button& stay = l.Control("Stay", panel, true);
  Ref<GameObject> ref(&panel);
  stay.onClick.AddListener([ref] { ref->SetActive(false); });
  panel.SetActive(false);
  l.canvas.AddComponent<EscapeAnswer>()->panel = ref;
  PressEscape(l.game.engine());
  EXPECT_TRUE(panel.activeSelf());
  PressEscape(l.game.engine());
  EXPECT_FALSE(panel.activeSelf());
  // The name appears once after two presses: the first opened the panel through the scene's
  // answer, and the second pressed Stay, whose added listener closed it.
  EXPECT_EQ(l.pressed, std::vector<std::string>{"Stay"});
}

}  // namespace
}  // namespace brawl
