// The Formation screen: six markers over a drawing of the player's end of the field, and a save control.
// The drawing spans the band of canvas positions the battle maps onto the field (x 156..562), so a marker's
// place in the canvas is its place on the field.
#include "collection/character_selection.h"
#include "content/menu/menu_screens.h"
#include "formation/formation_markers.h"
#include "formation/game_helper.h"
#include "platform/core/engine.h"

namespace brawl::menu {
namespace {

// Placed from the canvas's lower-left corner, centred on `centre`.
ui::Place FromCorner(glm::vec2 centre, glm::vec2 size) { return {centre, size, {0, 0}, {0.5f, 0.5f}}; }

constexpr float kMarkerSize = 76;

}  // namespace

ui::Screen BuildFormationScreen(MenuContext& context) {
  Engine& e = context.engine;
  ui::Screen s = ui::MakeScreen(e, "FormationScreen", context.canvas, "Formation");
  Transform& root = s.root->transform();
  Canvas* canvas = context.canvas.gameObject().GetComponent<Canvas>();

  auto& enemy = ui::Panel(e, "EnemySide", root, FromCorner({359, 678}, {406, 150}), {0.45f, 0.18f, 0.18f, 1.0f});
  ui::Label(e, "Text", enemy.transform(), ui::Place::Fill(), "Enemy side", 30);
  // The drawing reaches half a marker past the rectangle the markers' centres are kept in, so a marker at the
  // edge stands wholly on the field.
  ui::Panel(e, "FieldBorder", root, FromCorner({359, 311}, {406 + kMarkerSize, 502 + kMarkerSize}),
            {0.20f, 0.50f, 0.24f, 1.0f}, "UI/field");
  auto& field = ui::Panel(e, "Field", root, FromCorner({359, 311}, {406, 502}), {0.24f, 0.56f, 0.28f, 0.35f});
  auto* fieldRect = field.GetComponent<RectTransform>();

  std::vector<Ref<RectTransform>> markers;
  for (int slot = 0; slot < 6; ++slot) {
    const glm::vec2 at = GameHelper::StringToVector2(GameHelper::GetDefaultPos(slot));
    // The slot's portrait with its number in a corner badge.
    auto& marker = ui::Panel(e, "Marker" + std::to_string(slot), root, FromCorner(at, {kMarkerSize, kMarkerSize}),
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
    drag->mapTransform = Ref<RectTransform>(fieldRect);
    markers.emplace_back(marker.GetComponent<RectTransform>());
  }

  ui::Label(e, "Hint", root, ui::Place::TopLeft({700, 200}, {1100, 220}),
            "Drag a marker to where that squad slot's fighter should stand (marker 1 is slot 1). "
            "The bottom of the field is your end; the defenders wait beyond its top edge.",
            34, TextAnchor::UpperLeft, ui::colors::kTextDim);
  Button* save = ui::MakeButton(e, "SaveFormation", root, ui::Place::TopLeft({700, 480}, {400, 100}), "Save formation",
                                ui::colors::kGood);
  Text* saved = ui::Label(e, "SavedNote", root, ui::Place::TopLeft({1140, 480}, {600, 100}), "", 32,
                          TextAnchor::MiddleLeft, ui::colors::kTextDim);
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
