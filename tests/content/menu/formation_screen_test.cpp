// The formation editor: markers dragged inside the field drawing, the canvas scale, the save and the restore;
// the free draggable element and the drop slot.
#include <gtest/gtest.h>

#include "formation/formation_markers.h"
#include "formation/game_helper.h"
#include "menu_fixture.h"
#include "platform/log/float_text.h"
#include "platform/store/player_prefs.h"

namespace brawl {
namespace {

using testing::MenuFixture;
using testing::TestGame;

// A marker's place in the formation's stored units (what the save writes).
glm::vec2 MarkerAt(MenuFixture& f, int slot) {
  return FormationPosition(*f.Obj("Marker" + std::to_string(slot)).GetComponent<RectTransform>());
}

FieldDrawing& Drawing(MenuFixture& f) { return *f.Obj("Field").GetComponent<FieldDrawing>(); }

// Screen pixels that move a marker by `stored` units on the drawing as it stands.
glm::vec2 Pixels(MenuFixture& f, glm::vec2 stored) {
  return stored * Drawing(f).scale() * f.Obj(menu::kCanvas).GetComponent<Canvas>()->scaleFactor;
}

// Drags a marker as a mouse does, from a whole pixel inside it, by `by` in `steps` equal moves (a frame each).
template <class F>
void DragMarker(MenuFixture& f, int slot, glm::vec2 by, F during, int steps = 4) {
  const glm::vec2 from = glm::floor(f.Centre(f.Obj("Marker" + std::to_string(slot))));
  f.pointer.MoveTo(from);
  f.pointer.Press(from);
  f.game.RunFrames(1);
  for (int i = 1; i <= steps; ++i) {
    f.pointer.MoveTo(from + by * (static_cast<float>(i) / static_cast<float>(steps)));
    f.game.RunFrames(1);
  }
  during();
  f.pointer.Release();
  f.game.RunFrames(1);
}
void DragMarker(MenuFixture& f, int slot, glm::vec2 by) {
  DragMarker(f, slot, by, [] {});
}

void OpenFormation(MenuFixture& f) {
  ASSERT_TRUE(f.Open());
  f.Tap(f.Obj(menu::kFormationButton));
  ASSERT_TRUE(f.Visible("FormationScreen"));
}

// A bare canvas holding one field drawing 400 by 300 at the centre and one marker on it.
struct Field {
  TestGame game;
  EventSystem& events = game->Service<EventSystem>();
  GameObject& canvas = game->CreateObject("Canvas");
  RectTransform* map = nullptr;
  RectTransform* marker = nullptr;
  Field() {
    auto* c = canvas.AddComponent<Canvas>();
    auto& m = game->CreateObject("Map", &canvas.transform());
    map = m.AddComponent<RectTransform>();
    map->sizeDelta = {400, 300};
    auto& k = game->CreateObject("Marker", &canvas.transform());
    marker = k.AddComponent<RectTransform>();
    marker->sizeDelta = {50, 50};
    k.AddComponent<Image>();
    auto* drag = k.AddComponent<DragPositionCharacter>();
    drag->canvas = Ref<Canvas>(c);
    drag->mapTransform = Ref<RectTransform>(map);
  }
  glm::vec2 Centre(RectTransform& r) {
    const UIRect s = ScreenRect(r);
    return {s.x + s.width / 2, s.y + s.height / 2};
  }
  void Drag(RectTransform& r, glm::vec2 by) {
    const glm::vec2 from = Centre(r);
    events.PointerDown(from);
    events.PointerMove(from + by * 0.5f);
    events.PointerMove(from + by);
    events.PointerUp(from + by);
  }
};

TEST(FormationEditorTest, MarkersStayInsideTheFieldDrawing) {
  struct Case {
    glm::vec2 drag;
    glm::vec2 at;
  };
  const std::vector<Case> cases = {
      {{-1000, 40}, {-200, 40}},  // past the left edge: x at the edge, y follows
      {{30, 1000}, {30, 150}},
      {{1000, -1000}, {200, -150}},
      {{120, -90}, {120, -90}},
  };
  for (const auto& c : cases) {
    Field f;
    f.Drag(*f.marker, c.drag);
    EXPECT_EQ(f.marker->anchoredPosition, c.at) << c.drag.x << "," << c.drag.y;
  }
}

// At the reference size a drag to a place on the larger drawing stores what the 1:1 drawing stored for that place:
// the same steps in stored units (here 4 of (-100, 12)), the same float additions, the same texts.
TEST(FormationEditorTest, LayoutMarkersAreBoundedByTheFieldAndFadeWhileDragged) {
  MenuFixture f;
  OpenFormation(f);
  ASSERT_GT(Drawing(f).scale(), 1.0f) << "drawn larger than the stored units";
  for (int slot = 0; slot < 6; ++slot)
    EXPECT_EQ(MarkerAt(f, slot), GameHelper::StringToVector2(GameHelper::GetDefaultPos(slot)));
  auto* group = f.Obj("Marker0").GetComponent<CanvasGroup>();
  DragMarker(f, 0, Pixels(f, {-400, 48}), [&] {
    EXPECT_FLOAT_EQ(group->alpha, 0.6f);
    EXPECT_FALSE(group->blocksRaycasts);
  });
  EXPECT_FLOAT_EQ(group->alpha, 1.0f);
  EXPECT_TRUE(group->blocksRaycasts);
  float y = 380.005f;
  for (int step = 0; step < 4; ++step) y += 12.0f;
  EXPECT_EQ(MarkerAt(f, 0), glm::vec2(156, y));  // the field's left edge; y followed the pointer
  EXPECT_TRUE(f.game.LoggedInOrder({"OnPointerDown", "OnBeginDrag", "y 156 y -> " + FloatText(y), "OnEndDrag"}));
  DragMarker(f, 5, Pixels(f, {0, -300}));
  EXPECT_EQ(MarkerAt(f, 5).y, 60.0f);  // the bottom edge
}

TEST(FormationEditorTest, ACanvasScaleOfTwoHalvesTheDrag) {
  MenuFixture f;
  f.events.SetScreenSize({3840, 2160});
  OpenFormation(f);
  f.events.FitCanvases();
  ASSERT_FLOAT_EQ(f.Obj(menu::kCanvas).GetComponent<Canvas>()->scaleFactor, 2.0f);
  const glm::vec2 before = MarkerAt(f, 2);
  DragMarker(f, 2, glm::vec2(60, 40) * Drawing(f).scale());
  EXPECT_EQ(MarkerAt(f, 2) - before, glm::vec2(30, 20));
}

// From 800x600 to 3840x2160, 4:3 to 21:9: the field keeps its shape and fills the height under the title bar (or
// the width beside the column), every marker stands wholly on it, nothing overlaps the hint or the save control,
// and a resize moves no marker on the field.
TEST(FormationEditorTest, TheFieldIsDrawnAsLargeAsTheWindowAllowsAtEverySize) {
  MenuFixture f;
  OpenFormation(f);
  const glm::vec2 sizes[] = {{800, 600},   {1024, 768},  {1280, 720}, {1920, 1080},
                             {2560, 1080}, {3440, 1440}, {3840, 2160}};
  auto inside = [](const UIRect& in, const UIRect& r) {
    return r.x >= in.x - 0.5f && r.y >= in.y - 0.5f && r.x + r.width <= in.x + in.width + 0.5f &&
           r.y + r.height <= in.y + in.height + 0.5f;
  };
  auto apart = [](const UIRect& a, const UIRect& b) {
    return a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
  };
  for (glm::vec2 size : sizes) {
    SCOPED_TRACE(std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y)));
    f.events.SetScreenSize(size);
    f.events.FitCanvases();
    f.game.RunFrames(1);
    const float px = f.Obj(menu::kCanvas).GetComponent<Canvas>()->scaleFactor;
    const UIRect window{0, 0, size.x, size.y};
    const UIRect border = ScreenRect(*f.Obj("FieldBorder").GetComponent<RectTransform>());
    const UIRect field = ScreenRect(*f.Obj("Field").GetComponent<RectTransform>());
    const UIRect bar = ScreenRect(*f.Under("FormationScreen", "TitleBar").GetComponent<RectTransform>());
    EXPECT_TRUE(inside(window, border) && apart(border, bar)) << border.x << "," << border.y << " " << border.width;
    EXPECT_NEAR(field.width / field.height, 406.0f / 502.0f, 1e-4f);
    // Less than a sixteenth of the scale (and the margins) short of the room under the title bar or beside the column.
    const float below = (size.y - bar.height) / px, besides = size.x / px;
    EXPECT_TRUE(border.height / px > below - 200 || border.width / px > besides - 900)
        << border.width / px << "x" << border.height / px << " in " << besides << "x" << below;
    for (const char* other : {"Hint", "SaveFormation", "SavedNote", "EnemySide"}) {
      const UIRect r = ScreenRect(*f.Under("FormationScreen", other).GetComponent<RectTransform>());
      EXPECT_TRUE(inside(window, r) && apart(border, r)) << other;
    }
    for (int slot = 0; slot < 6; ++slot) {
      auto* marker = f.Obj("Marker" + std::to_string(slot)).GetComponent<RectTransform>();
      EXPECT_TRUE(inside(border, ScreenRect(*marker))) << slot;
      const glm::vec2 stored = GameHelper::StringToVector2(GameHelper::GetDefaultPos(slot));
      EXPECT_EQ(MarkerAt(f, slot), stored) << slot;
      const glm::vec2 drawnAt = Drawing(f).ToStored(marker->anchoredPosition);
      EXPECT_NEAR(drawnAt.x, stored.x, 1e-3f) << slot;
      EXPECT_NEAR(drawnAt.y, stored.y, 1e-3f) << slot;
    }
  }
}

TEST(FormationEditorTest, SaveWritesTheMarkerPlacesAndTheNextStartPutsThemBack) {
  MenuFixture f;
  OpenFormation(f);
  DragMarker(f, 0, Pixels(f, {-400, 48}));
  DragMarker(f, 2, Pixels(f, {-100, 40}));
  EXPECT_FALSE(f.prefs->HasKey(keys::kCustomPos));
  f.Tap(f.Obj("SaveFormation"));
  EXPECT_EQ(f.prefs->GetInt(keys::kCustomPos), 1);
  std::vector<std::string> saved;
  for (int slot = 0; slot < 6; ++slot) {
    ASSERT_TRUE(f.prefs->HasKey(keys::CharPosition(slot)));
    saved.push_back(f.prefs->GetString(keys::CharPosition(slot)));
    const glm::vec2 at = MarkerAt(f, slot);
    EXPECT_EQ(saved.back(), GameHelper::Vector2ToString(at.x, at.y));
  }
  float y0 = 380.005f, y2 = 208.005f;
  for (int step = 0; step < 4; ++step) y0 += 12.0f, y2 += 10.0f;
  EXPECT_EQ(saved[0], "156:" + FloatText(y0));
  EXPECT_EQ(saved[1], "481:380.005");
  EXPECT_EQ(saved[2], "272:" + FloatText(y2));
  EXPECT_EQ(saved[5], "360.37:89.005");
  EXPECT_TRUE(f.game.Logged("0 -> 0  95"));
  EXPECT_EQ(f.Obj("SavedNote").GetComponent<Text>()->text, "Formation saved for the next battle");
  EXPECT_EQ(GameHelper::getPositionCard(f.game.engine(), 2), glm::vec2(272, y2));

  // Entering the menu again, in another window, puts the markers where they were saved; an unusable place falls
  // back; saving again without a move writes back the very texts that were read.
  f.prefs->SetString(keys::CharPosition(3), "0:300");
  f.prefs->SetString(keys::CharPosition(4), "300.5:250");
  f.events.SetScreenSize({800, 600});
  f.game.LoadScene(kMenuScene);
  f.game.RunFrames(2);
  EXPECT_EQ(MarkerAt(f, 0), glm::vec2(156, y0));
  EXPECT_EQ(MarkerAt(f, 2), glm::vec2(272, y2));
  EXPECT_EQ(MarkerAt(f, 3), glm::vec2(191, 208.005f));
  EXPECT_TRUE(f.game.Logged("3custom -> 0:300"));
  EXPECT_TRUE(f.game.Logged("failed parse the pos"));
  f.Tap(f.Obj(menu::kFormationButton));
  f.Tap(f.Obj("SaveFormation"));
  saved[3] = "191:208.005";
  saved[4] = "300.5:250";
  for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(f.prefs->GetString(keys::CharPosition(slot)), saved[slot]) << slot;
}

TEST(FormationEditorTest, FreeElementSnapsOntoTheSlotItIsDroppedOn) {
  TestGame game;
  auto& events = game->Service<EventSystem>();
  auto& canvas = game->CreateObject("Canvas");
  canvas.AddComponent<Canvas>();
  auto rect = [&](const char* name, glm::vec2 at) -> GameObject& {
    auto& o = game->CreateObject(name, &canvas.transform());
    auto* r = o.AddComponent<RectTransform>();
    r->anchoredPosition = at;
    r->sizeDelta = {120, 120};
    o.AddComponent<Image>();
    return o;
  };
  auto& slotObj = rect("Slot", {400, 100});
  auto* slot = slotObj.AddComponent<ItemSlot>();
  auto& item = rect("Item", {-400, 0});
  auto* drag = item.AddComponent<DragDrop>();
  auto centre = [](GameObject& o) {
    const UIRect r = ScreenRect(*o.GetComponent<RectTransform>());
    return glm::vec2(r.x + r.width / 2, r.y + r.height / 2);
  };
  const glm::vec2 from = centre(item), to = centre(slotObj) + glm::vec2(30, -20);
  events.PointerDown(from);
  events.PointerMove(to);
  EXPECT_FLOAT_EQ(drag->canvasGroup->alpha, 0.6f);
  EXPECT_EQ(item.GetComponent<RectTransform>()->anchoredPosition, glm::vec2(430, 80));  // followed the pointer
  events.PointerUp(to);  // the item lets the pointer through to the slot beneath it
  EXPECT_EQ(item.GetComponent<RectTransform>()->anchoredPosition, glm::vec2(400, 100));
  EXPECT_FLOAT_EQ(drag->canvasGroup->alpha, 1.0f);
  EXPECT_TRUE(drag->canvasGroup->blocksRaycasts);
  EXPECT_TRUE(game.LoggedInOrder({"OnPointerDown", "OnBeginDrag", "OnDrop", "OnEndDrag"}));

  game.ClearLog();
  PointerEventData nothing;
  slot->OnDrop(nothing);
  EXPECT_EQ(game.LogTexts(), std::vector<std::string>{"OnDrop"});
  EXPECT_EQ(slotObj.GetComponent<RectTransform>()->anchoredPosition, glm::vec2(400, 100));
}

}  // namespace
}  // namespace brawl

namespace brawl {
namespace {

// A marker dropped onto another is moved aside, still within the field; each marker shows its slot's portrait
// (none while the slot is empty) beside its number.
TEST(FormationEditorTest, ADropOntoAnotherMarkerIsNudgedAsideAndMarkersShowTheirPortraits) {
  MenuFixture f;
  OpenFormation(f);
  f.prefs->SetInt(keys::Card(0), 3);
  f.prefs->SetInt(keys::Card(1), 0);
  f.game.RunFrames(1);
  EXPECT_TRUE(f.Under("Marker0", "Portrait").activeSelf());
  EXPECT_EQ(f.Under("Marker0", "Portrait").GetComponent<Image>()->spriteName, "CharIcon/Card3");
  EXPECT_FALSE(f.Under("Marker1", "Portrait").activeSelf());
  const glm::vec2 target = MarkerAt(f, 1);
  DragMarker(f, 0, Pixels(f, target - MarkerAt(f, 0)));
  // Apart by 0.9 of a marker as drawn, measured on the drawing and in stored units alike.
  const float size = f.Obj("Marker0").GetComponent<RectTransform>()->rect().width;
  const glm::vec2 drawn0 = f.Obj("Marker0").GetComponent<RectTransform>()->anchoredPosition;
  const glm::vec2 drawn1 = f.Obj("Marker1").GetComponent<RectTransform>()->anchoredPosition;
  EXPECT_GE(glm::length(drawn0 - drawn1), 0.9f * size - 0.01f) << "still covering marker 2";
  EXPECT_GE(glm::length(MarkerAt(f, 0) - MarkerAt(f, 1)), 0.9f * size / Drawing(f).scale() - 0.01f);
  EXPECT_EQ(MarkerAt(f, 1), target) << "the marker under it stays";
  const glm::vec2 m = MarkerAt(f, 0);
  EXPECT_TRUE(m.x >= 156 && m.x <= 562 && m.y >= 60 && m.y <= 562) << m.x << "," << m.y;
}

}  // namespace
}  // namespace brawl
