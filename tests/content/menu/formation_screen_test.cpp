// The formation editor: markers dragged inside the field drawing, the canvas scale, the save and the restore;
// the free draggable element and the drop slot.
#include <gtest/gtest.h>

#include "formation/formation_markers.h"
#include "formation/game_helper.h"
#include "menu_fixture.h"
#include "platform/store/player_prefs.h"

namespace brawl {
namespace {

using testing::MenuFixture;
using testing::TestGame;

glm::vec2 MarkerAt(MenuFixture& f, int slot) {
  return CanvasPosition(*f.Obj("Marker" + std::to_string(slot)).GetComponent<RectTransform>());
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

TEST(FormationEditorTest, LayoutMarkersAreBoundedByTheFieldAndFadeWhileDragged) {
  MenuFixture f;
  OpenFormation(f);
  for (int slot = 0; slot < 6; ++slot)
    EXPECT_EQ(MarkerAt(f, slot), GameHelper::StringToVector2(GameHelper::GetDefaultPos(slot)));
  auto* group = f.Obj("Marker0").GetComponent<CanvasGroup>();
  f.Drag(f.Obj("Marker0"), {-400, 50}, 4, [&] {
    EXPECT_FLOAT_EQ(group->alpha, 0.6f);
    EXPECT_FALSE(group->blocksRaycasts);
  });
  EXPECT_FLOAT_EQ(group->alpha, 1.0f);
  EXPECT_TRUE(group->blocksRaycasts);
  EXPECT_EQ(MarkerAt(f, 0).x, 156.0f);  // the drawing's left edge
  EXPECT_FLOAT_EQ(MarkerAt(f, 0).y, 430.005f);
  EXPECT_TRUE(f.game.LoggedInOrder({"OnPointerDown", "OnBeginDrag", "y 156 y -> 430.005", "OnEndDrag"}));
  f.Drag(f.Obj("Marker5"), {0, -300});
  EXPECT_EQ(MarkerAt(f, 5).y, 60.0f);  // the bottom edge
}

TEST(FormationEditorTest, ACanvasScaleOfTwoHalvesTheDrag) {
  MenuFixture f;
  f.events.SetScreenSize({3840, 2160});
  OpenFormation(f);
  f.events.FitCanvases();
  ASSERT_FLOAT_EQ(f.Obj(menu::kCanvas).GetComponent<Canvas>()->scaleFactor, 2.0f);
  const glm::vec2 before = MarkerAt(f, 2);
  f.Drag(f.Obj("Marker2"), {60, 40});
  EXPECT_EQ(MarkerAt(f, 2) - before, glm::vec2(30, 20));
}

TEST(FormationEditorTest, SaveWritesTheMarkerPlacesAndTheNextStartPutsThemBack) {
  MenuFixture f;
  OpenFormation(f);
  f.Drag(f.Obj("Marker0"), {-400, 50});
  f.Drag(f.Obj("Marker2"), {-100, 40});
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
  EXPECT_EQ(saved[0], "156:430.005");
  EXPECT_EQ(saved[1], "481:380.005");
  EXPECT_EQ(saved[2], "272:248.005");
  EXPECT_TRUE(f.game.Logged("0 -> 0  95"));
  EXPECT_EQ(f.Obj("SavedNote").GetComponent<Text>()->text, "Formation saved for the next battle");
  EXPECT_EQ(GameHelper::getPositionCard(f.game.engine(), 2), glm::vec2(272, 248.005f));

  // Entering the menu again puts the markers where they were saved; an unusable place falls back.
  f.prefs->SetString(keys::CharPosition(3), "0:300");
  f.game.LoadScene(kMenuScene);
  f.game.RunFrames(2);
  EXPECT_EQ(MarkerAt(f, 0), glm::vec2(156, 430.005f));
  EXPECT_EQ(MarkerAt(f, 2), glm::vec2(272, 248.005f));
  EXPECT_EQ(MarkerAt(f, 3), glm::vec2(191, 208.005f));
  EXPECT_TRUE(f.game.Logged("3custom -> 0:300"));
  EXPECT_TRUE(f.game.Logged("failed parse the pos"));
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
  f.Drag(f.Obj("Marker0"), target - MarkerAt(f, 0));
  const float apart = glm::length(MarkerAt(f, 0) - MarkerAt(f, 1));
  EXPECT_GE(apart, 0.9f * 76 - 0.01f) << "still covering marker 2";
  EXPECT_EQ(MarkerAt(f, 1), target) << "the marker under it stays";
  const glm::vec2 m = MarkerAt(f, 0);
  EXPECT_TRUE(m.x >= 156 && m.x <= 562 && m.y >= 60 && m.y <= 562) << m.x << "," << m.y;
}

}  // namespace
}  // namespace brawl
