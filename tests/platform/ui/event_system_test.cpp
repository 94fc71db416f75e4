// Pointer and keyboard routing: topmost element, handler lookup up the parents, groups, drags, drops,
// typing, canvas scaling and scroll views.
#include <gtest/gtest.h>

#include "platform/ui/event_system.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using testing::TestGame;

// Lays out rectangles on a canvas, feeds the event system raw pointer, wheel and key input at
// screen positions, and checks which component reacted. Positions are computed from the laid-out
// rectangles, so the tests follow anchors and canvas scale instead of repeating pixel numbers. A
// press, a move and a release are separate calls, and their order decides whether the result is a
// click, a hover or a drag. Tests that depend on layout run a frame before reading sizes.
GameObject& Rect(Engine& e, const char* name, Transform* parent, glm::vec2 pos, glm::vec2 size, bool image = true) {
  auto& o = e.CreateObject(name, parent);
  auto* r = o.AddComponent<RectTransform>();
  r->anchoredPosition = pos;
  r->sizeDelta = size;
  if (image) o.AddComponent<Image>();
  return o;
}

// The event system reference and the canvas are both initialised from game, so game has to remain
// the first member.
struct Ui {
  TestGame game;
  EventSystem& es = game.engine().Service<EventSystem>();
  GameObject& canvas = [this]() -> GameObject& {
    auto& c = game->CreateObject("Canvas");
    c.AddComponent<Canvas>();
    return c;
  }();
  // The centre of the reference canvas in screen pixels at 1920x1080.
  glm::vec2 Centre(const GameObject& o) const {
    UIRect r = ScreenRect(*o.GetComponent<RectTransform>());
    return {r.x + r.width / 2, r.y + r.height / 2};
  }
  void Click(glm::vec2 p) {
    es.PointerDown(p);
    es.PointerUp(p);
  }
};

// Counts each drag callback and sums the reported deltas, so a test can tell a missed event from a
// wrong distance.
struct DragItem : Component {
  int begins = 0, drags = 0, ends = 0;
  glm::vec2 moved{0};
  void OnBeginDrag(PointerEventData&) override { ++begins; }
  void OnDrag(PointerEventData& d) override {
    ++drags;
    moved += d.delta;
  }
  void OnEndDrag(PointerEventData&) override { ++ends; }
};

// Remembers which object was being dragged at the moment of the drop, as carried by the event
// itself.
struct DropSlot : Component {
  GameObject* dropped = nullptr;
  void OnDrop(PointerEventData& d) override { dropped = d.pointerDrag.get(); }
};

TEST(EventSystemTest, ClicksReachTheNearestHandlerOfTheTopmostElementOnly) {
  Ui ui;
  auto& e = ui.game.engine();
  auto& buttonObj = Rect(e, "Button", &ui.canvas.transform(), {0, 0}, {300, 100});
  auto* button = buttonObj.AddComponent<Button>();
  auto& label = Rect(e, "Label", &buttonObj.transform(), {0, 0}, {200, 50}, false);
  label.AddComponent<Text>()->text = "Go";
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });

  ui.Click(ui.Centre(label));  // the label lets the pointer through to its button
  EXPECT_EQ(clicks, 1);
  ui.Click({10, 10});  // nothing there
  EXPECT_EQ(clicks, 1);

  // Released elsewhere: no click.
  ui.es.PointerDown(ui.Centre(buttonObj));
  // A click needs press and release on the same handler. The press landed on the button, but the
  // release at the corner did not.
  ui.es.PointerUp({10, 10});
  EXPECT_EQ(clicks, 1);

  // A panel drawn after the button covers it.
  auto& panel = Rect(e, "Panel", &ui.canvas.transform(), {0, 0}, {800, 600});
  ui.Click(ui.Centre(buttonObj));
  EXPECT_EQ(clicks, 1);
  // A group that hides the panel lets clicks through; a visible one of alpha 0 that still blocks does not.
  auto* group = panel.AddComponent<CanvasGroup>();
  group->Hide();
  ui.Click(ui.Centre(buttonObj));
  EXPECT_EQ(clicks, 2);
  // Hide has already turned the group off. Alpha is held at 0 so that blocksRaycasts alone
  // accounts for the panel catching the click again.
  group->alpha = 0;
  group->blocksRaycasts = true;
  ui.Click(ui.Centre(buttonObj));
  EXPECT_EQ(clicks, 2);
  panel.SetActive(false);
  ui.Click(ui.Centre(buttonObj));
  EXPECT_EQ(clicks, 3);
}

TEST(EventSystemTest, ButtonTintFollowsHoverPressAndInteractable) {
  Ui ui;
  auto& b = Rect(ui.game.engine(), "Button", &ui.canvas.transform(), {0, 0}, {300, 100});
  auto* button = b.AddComponent<Button>();
  EXPECT_EQ(button->CurrentTint(), button->colors.normal);
  ui.es.PointerMove(ui.Centre(b));
  EXPECT_EQ(button->CurrentTint(), button->colors.highlighted);
  ui.es.PointerDown(ui.Centre(b));
  EXPECT_EQ(button->CurrentTint(), button->colors.pressed);
  ui.es.PointerUp(ui.Centre(b));
  // After the release the pointer is still over the button, so it has to move away before the
  // normal colour returns.
  ui.es.PointerMove({5, 5});
  EXPECT_EQ(button->CurrentTint(), button->colors.normal);
  button->interactable = false;
  // Disabled wins without any new pointer event, because the tint is asked for and not stored by
  // the test.
  EXPECT_EQ(button->CurrentTint(), button->colors.disabled);
}

TEST(EventSystemTest, DragBeginsPastTheThresholdAndDropsOnTheSlotUnderThePointer) {
  Ui ui;
  auto& e = ui.game.engine();
  auto& slotObj = Rect(e, "Slot", &ui.canvas.transform(), {400, 0}, {200, 200});
  auto* slot = slotObj.AddComponent<DropSlot>();
  auto& itemObj = Rect(e, "Item", &ui.canvas.transform(), {-400, 0}, {100, 100});
  auto* item = itemObj.AddComponent<DragItem>();
  auto* group = itemObj.AddComponent<CanvasGroup>();

  const glm::vec2 from = ui.Centre(itemObj);
  ui.es.PointerDown(from);
  ui.es.PointerMove(from + glm::vec2(5, 0));
  EXPECT_EQ(item->begins, 0);  // within the threshold it is still a press
  // The dragged item lets hits through to what lies below it, as a dragged marker does.
  group->blocksRaycasts = false;
  ui.es.PointerMove(ui.Centre(slotObj));
  EXPECT_EQ(item->begins, 1);
  EXPECT_EQ(item->drags, 1);
  // The first 5 pixels were spent below the threshold and are not reported. With centres 800 apart
  // at scale 1, the item is told of 795.
  EXPECT_FLOAT_EQ(item->moved.x, ui.Centre(slotObj).x - from.x - 5);
  ui.es.PointerUp(ui.Centre(slotObj));
  // One release delivers both the drop to the slot and the end of the drag to the item.
  EXPECT_EQ(slot->dropped, &itemObj);
  EXPECT_EQ(item->ends, 1);
}

TEST(EventSystemTest, TypingGoesToThePressedFieldWithinItsLimit) {
  Ui ui;
  auto& f = Rect(ui.game.engine(), "Name", &ui.canvas.transform(), {0, 0}, {600, 70});
  auto* field = f.AddComponent<InputField>();
  field->characterLimit = 4;
  std::vector<std::string> ended;
  field->onEndEdit.AddListener([&](const std::string& s) { ended.push_back(s); });

  ui.es.TypeText("x");  // not focused yet
  EXPECT_EQ(field->text, "");
  ui.Click(ui.Centre(f));
  EXPECT_TRUE(field->focused());
  ui.es.TypeText("ab");
  // The literal is split because c and d are hex digits and would otherwise be read as part of the
  // escape. With a and b already typed and a limit of 4, the accented letter and c fit and d is
  // dropped.
  ui.es.TypeText(
      "\xC3\xA9"
      "cd");  // é counts as one character
  EXPECT_EQ(field->text,
            "ab\xC3\xA9"
            "c");
  // Two presses remove c and then the accented letter, whose two bytes must go together.
  ui.es.Backspace();
  ui.es.Backspace();
  EXPECT_EQ(field->text, "ab");
  ui.es.Submit();
  EXPECT_FALSE(field->focused());
  EXPECT_EQ(ended, (std::vector<std::string>{"ab"}));
  ui.Click({5, 5});  // pressing elsewhere with nothing focused ends nothing twice
  EXPECT_EQ(ended.size(), 1u);
}

TEST(EventSystemTest, CanvasScalesFromTheReferenceAndKeepsAnchoredCorners) {
  Ui ui;
  auto& corner = Rect(ui.game.engine(), "Coins", &ui.canvas.transform(), {-20, -20}, {200, 80});
  auto* r = corner.GetComponent<RectTransform>();
  // Anchors and pivot all sit at the far corner, so the position of -20 is the gap between the
  // rectangle's corner and the canvas corner.
  r->anchorMin = r->anchorMax = r->pivot = {1, 1};
  struct Case {
    glm::vec2 screen;
    float scale;
  };
  // The shorter side decides: 21:9 gets room at the sides, 4:3 above and below.
  for (Case c : {Case{{1920, 1080}, 1.0f}, Case{{1280, 720}, 2.0f / 3}, Case{{2560, 1080}, 1.0f},
                 Case{{800, 600}, 800.0f / 1920}}) {
    ui.es.SetScreenSize(c.screen);
    ui.es.FitCanvases();
    // The scale is the smaller of width / 1920 and height / 1080. For 800x600 these are about
    // 0.417 and 0.556, so 0.417 is used: the 200 unit width becomes about 83 pixels and the 20
    // unit gap about 8.
    EXPECT_NEAR(ui.canvas.GetComponent<Canvas>()->scaleFactor, c.scale, 1e-4);
    UIRect s = ScreenRect(*r);
    EXPECT_NEAR(s.x + s.width, c.screen.x - 20 * c.scale, 0.01);
    EXPECT_NEAR(s.y + s.height, c.screen.y - 20 * c.scale, 0.01);
    EXPECT_NEAR(s.width, 200 * c.scale, 0.01);
    // One pixel inside the rectangle's own corner, so hit testing has to use the same scaled
    // rectangle as the drawing sizes above.
    EXPECT_EQ(ui.es.Raycast({s.x + 1, s.y + 1}), &corner);
  }
}

TEST(EventSystemTest, ScrollViewMovesItsListClampsAndClipsHits) {
  Ui ui;
  auto& e = ui.game.engine();
  auto& view = Rect(e, "View", &ui.canvas.transform(), {0, 0}, {400, 500});
  view.AddComponent<RectMask>();
  auto* scroll = view.AddComponent<ScrollRect>();
  auto& content = Rect(e, "Content", &view.transform(), {0, 0}, {0, 0}, false);
  auto* list = content.AddComponent<LayoutGroup>();
  list->spacing = {0, 10};
  // The content starts with zero size and takes its height from its rows, which is what gives the
  // view something to scroll.
  list->fitContent = true;
  scroll->content = content.GetComponent<RectTransform>();
  std::vector<GameObject*> rows;
  for (int i = 0; i < 20; ++i) rows.push_back(&Rect(e, "Row", &content.transform(), {0, 0}, {0, 90}));
  ui.game.RunFrames(1);

  EXPECT_FLOAT_EQ(list->contentSize().y, 20 * 90 + 19 * 10);
  // The furthest offset is content height minus viewport height: 1800 of rows plus 190 of gaps is
  // 1990, less 500 leaves 1490.
  EXPECT_FLOAT_EQ(scroll->maxOffset().y, 1990 - 500);
  EXPECT_FLOAT_EQ(ScreenRect(*rows[0]->GetComponent<RectTransform>()).width, 400);
  const glm::vec2 mid = ui.Centre(view);
  EXPECT_EQ(ui.es.Raycast(ui.Centre(*rows[0])), rows[0]);
  // Each row takes 90 plus a gap of 10, so row 10 starts 1000 units down a viewport only 500 high.
  EXPECT_EQ(ui.es.Raycast(ui.Centre(*rows[10])), nullptr);  // below the viewport: clipped

  ui.es.Scroll(mid, {0, -3});  // wheel down three lines
  // Three lines move the list 180 units, which is 60 a line. A negative wheel value increases the
  // offset.
  EXPECT_FLOAT_EQ(scroll->offset().y, 180);
  ui.es.PointerDown(mid);
  ui.es.PointerMove(mid + glm::vec2(0, 5000));  // a long drag up stops at the end
  ui.es.PointerUp(mid + glm::vec2(0, 5000));
  ui.game.RunFrames(1);
  EXPECT_FLOAT_EQ(scroll->offset().y, scroll->maxOffset().y);
  EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 0);
  // At offset 1490 the last row, which starts at 1900, lies 410 to 500 units down the viewport and
  // can be hit again.
  EXPECT_EQ(ui.es.Raycast(ui.Centre(*rows[19])), rows[19]);
}

}  // namespace
}  // namespace brawl
