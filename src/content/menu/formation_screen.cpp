// The Formation screen: six markers over a drawing of the player's end of the field, and a save control.
// The drawing is as large as the window allows (the field keeps its shape); the markers keep their places in the
// formation's stored units, which the drawing maps onto itself (FieldDrawing), so a saved formation does not
// depend on the window.
#include <algorithm>
#include <cmath>

#include "collection/character_selection.h"
#include "content/menu/menu_screens.h"
#include "formation/formation_markers.h"
#include "formation/game_helper.h"
#include "platform/core/engine.h"

namespace brawl::menu {
namespace {

// Room on the screen, in layout units: the title bar, the margin all round, the enemy strip above the field, the
// gap between the drawing and the column of the hint and the save control, and the column's width.
constexpr float kTitleBar = 120, kMargin = 30, kEnemyStrip = 64, kStripGap = 10, kColumnGap = 50;
constexpr float kColumnMin = 720, kColumnMax = 1100;
// A marker grows with the drawing: kMarkerBase + kMarkerGrowth layout units per unit of the drawing's scale.
constexpr float kMarkerBase = 60, kMarkerGrowth = 24;

// Sets a rectangle from its lower-left corner and size, in its parent's units from the parent's lower-left corner.
void Put(RectTransform* r, glm::vec2 corner, glm::vec2 size) {
  if (!r) return;
  r->anchorMin = r->anchorMax = glm::vec2(0.0f);
  r->pivot = glm::vec2(0.0f);
  r->anchoredPosition = corner;
  r->sizeDelta = size;
}

// Arranges the screen for the room its root has: the field drawing as large as fits beside a column for the hint
// and the save control, the whole centred; the markers grow with the drawing and stay half a marker inside the
// drawn border, so a marker at the field's edge is still wholly on the field.
class FormationLayout : public Component {
 public:
  Ref<RectTransform> root, enemy, border, hint, save, note;
  Ref<FieldDrawing> drawing;
  std::vector<Ref<RectTransform>> markers;

  void LateUpdate() override { Arrange(); }

  void Arrange() {
    FieldDrawing* d = drawing.get();
    if (!root || !d) return;
    const UIRect room = root->rect();
    const UIRect f = d->field;
    // Height: strip, gap, field and a marker's size (half a marker of border below and above the field).
    const float high = room.height - kTitleBar - 2 * kMargin - kEnemyStrip - kStripGap;
    const float wide = room.width - 2 * kMargin - kColumnGap - kColumnMin;
    const float scale = FieldDrawing::StepScale(
        std::min((high - kMarkerBase) / (f.height + kMarkerGrowth), (wide - kMarkerBase) / (f.width + kMarkerGrowth)));
    const float marker = std::round(kMarkerBase + kMarkerGrowth * scale);
    const glm::vec2 drawn = glm::vec2(f.width, f.height) * scale + marker;
    const float column = std::clamp(room.width - 2 * kMargin - kColumnGap - drawn.x, 0.0f, kColumnMax);
    const float left = std::round((room.width - drawn.x - kColumnGap - column) / 2);
    const float block = drawn.y + kStripGap + kEnemyStrip;
    const float top = room.height - kTitleBar - kMargin;
    const float bottom = std::round(top - block - std::max(0.0f, high + kEnemyStrip + kStripGap - block) / 2);

    Put(border.get(), {left, bottom}, drawn);
    Put(enemy.get(), {left, bottom + drawn.y + kStripGap}, {drawn.x, kEnemyStrip});
    for (const Ref<RectTransform>& m : markers)
      if (RectTransform* r = m.get()) r->sizeDelta = glm::vec2(marker);
    d->Fit({left + marker / 2, bottom + marker / 2}, scale);

    const float x = left + drawn.x + kColumnGap;
    const float columnTop = bottom + block;
    Put(hint.get(), {x, columnTop - 220}, {column, 220});
    Put(save.get(), {x, columnTop - 350}, {std::min(column, 400.0f), 100});
    Put(note.get(), {x, columnTop - 470}, {column, 100});
  }
};

}  // namespace

ui::Screen BuildFormationScreen(MenuContext& context) {
  Engine& e = context.engine;
  ui::Screen s = ui::MakeScreen(e, "FormationScreen", context.canvas, "Formation");
  Transform& root = s.root->transform();
  Canvas* canvas = context.canvas.gameObject().GetComponent<Canvas>();
  auto* layout = s.root->AddComponent<FormationLayout>();
  layout->root = Ref<RectTransform>(s.root->GetComponent<RectTransform>());

  auto& enemy = ui::Panel(e, "EnemySide", root, ui::Place{}, {0.45f, 0.18f, 0.18f, 1.0f});
  ui::Label(e, "Text", enemy.transform(), ui::Place::Fill(), "Enemy side", 30);
  layout->enemy = Ref<RectTransform>(enemy.GetComponent<RectTransform>());
  // The drawing reaches half a marker past the rectangle the markers' centres are kept in.
  auto& border = ui::Panel(e, "FieldBorder", root, ui::Place{}, {0.20f, 0.50f, 0.24f, 1.0f}, "UI/field");
  layout->border = Ref<RectTransform>(border.GetComponent<RectTransform>());
  auto& field = ui::Panel(e, "Field", root, ui::Place{}, {0.24f, 0.56f, 0.28f, 0.35f});
  auto* drawing = field.AddComponent<FieldDrawing>();
  layout->drawing = Ref<FieldDrawing>(drawing);

  std::vector<Ref<RectTransform>> markers;
  for (int slot = 0; slot < 6; ++slot) {
    // The slot's portrait with its number in a corner badge.
    auto& marker = ui::Panel(e, "Marker" + std::to_string(slot), root, {{0, 0}, {76, 76}, {0, 0}, {0.5f, 0.5f}},
                             ui::colors::kAccent);
    auto* portrait = marker.AddComponent<MarkerPortrait>();
    portrait->slot = slot;
    portrait->portrait = Ref<Image>(ui::Picture(e, "Portrait", marker.transform(), ui::Place::Fill({4, 4}), ""));
    auto& badge =
        ui::Panel(e, "Badge", marker.transform(), ui::Place::TopLeft({-8, -8}, {36, 36}), ui::colors::kPrimary);
    ui::Label(e, "Text", badge.transform(), ui::Place::Fill(), std::to_string(slot + 1), 26)->bold = true;
    marker.AddComponent<CanvasGroup>();
    auto* drag = marker.AddComponent<DragPositionCharacter>();
    drag->canvas = Ref<Canvas>(canvas);
    drag->mapTransform = Ref<RectTransform>(field.GetComponent<RectTransform>());
    drag->drawing = Ref<FieldDrawing>(drawing);
    drag->SetStoredPosition(GameHelper::StringToVector2(GameHelper::GetDefaultPos(slot)));
    markers.emplace_back(marker.GetComponent<RectTransform>());
  }
  layout->markers = markers;

  Text* hint = ui::Label(e, "Hint", root, ui::Place{},
                         "Drag a marker to where that squad slot's fighter should stand (marker 1 is slot 1). "
                         "The bottom of the field is your end; the defenders wait beyond its top edge.",
                         34, TextAnchor::UpperLeft, ui::colors::kTextDim);
  Button* save = ui::MakeButton(e, "SaveFormation", root, ui::Place{}, "Save formation", ui::colors::kGood);
  Text* saved = ui::Label(e, "SavedNote", root, ui::Place{}, "", 32, TextAnchor::MiddleLeft, ui::colors::kTextDim);
  layout->hint = Ref<RectTransform>(hint->gameObject().GetComponent<RectTransform>());
  layout->save = Ref<RectTransform>(save->gameObject().GetComponent<RectTransform>());
  layout->note = Ref<RectTransform>(saved->gameObject().GetComponent<RectTransform>());
  layout->Arrange();
  if (CharacterSelection* squad = context.squad) {
    squad->characters = markers;
    save->onClick.AddListener(*squad, [squad, saved = Ref<Text>(saved)] {
      squad->SavePosition();
      if (saved) saved->text = "Formation saved for the next battle";
    });
  }
  WireBack(context, s);
  return s;
}

}  // namespace brawl::menu
