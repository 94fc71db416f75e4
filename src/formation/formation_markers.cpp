// Marker drags bounded by the field drawing, free drags and drop slots.
#include "formation/formation_markers.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <glm/geometric.hpp>
#include <string>

#include "account/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/log/float_text.h"
#include "platform/log/log.h"
#include "platform/store/player_prefs.h"
#include "platform/ui/event_system.h"

namespace brawl {
namespace {

// Moves elements with the pointer and keeps formation markers in units that do not depend on how
// large the field is drawn. A drag lifts the element, adds scaled pointer steps and then settles
// it; a formation marker is also held inside its field and pushed off its neighbours. On a
// FieldDrawing the stored place is the source and the anchored position is derived from it, which
// lets Fit redraw the markers after a change of scale. Without a drawing, the anchored position
// itself is the place.
float Scale(const Ref<Canvas>& canvas, const GameObject& self) {
  const Canvas* c = canvas ? canvas.get() : CanvasOf(self);
  return c ? std::max(c->scaleFactor, 1e-6f) : 1.0f;
}

// Adds a group when the element has none, so that Lift and Settle have something to act on.
CanvasGroup* OwnGroup(GameObject& o) {
  auto* g = o.GetComponent<CanvasGroup>();
  return g ? g : o.AddComponent<CanvasGroup>();
}

void Lift(CanvasGroup* g) {
  if (!g) return;
  g->alpha = 0.6f;
  g->blocksRaycasts = false;  // a drop target under the element gets the drop
}

// Must follow every Lift: while raycasts stay off, the pointer cannot pick the element up again.
// Alpha goes to 1, not to the value it had before the drag.
void Settle(CanvasGroup* g) {
  if (!g) return;
  g->alpha = 1.0f;
  g->blocksRaycasts = true;
}

}  // namespace

glm::vec2 CanvasPosition(const RectTransform& rect) {
  const UIRect r = ScreenRect(rect);
  const Canvas* c = CanvasOf(rect.gameObject());
  const float scale = c ? std::max(c->scaleFactor, 1e-6f) : 1.0f;
  const glm::vec2 origin = c ? glm::vec2(c->pixelRect.x, c->pixelRect.y) : glm::vec2(0.0f);
  // The pivot in screen pixels. With a canvas at the origin scaled by 2, a rectangle at x 100, 40
  // wide, with pivot 0.5 has it at 120, which gives 60 layout units.
  const glm::vec2 pivot{r.x + rect.pivot.x * r.width, r.y + rect.pivot.y * r.height};
  return (pivot - origin) / scale;
}

void SetCanvasPosition(RectTransform& rect, glm::vec2 position) {
  // Adds the distance still to go instead of assigning the position, so the result does not depend
  // on where the element's anchors are.
  rect.anchoredPosition += position - CanvasPosition(rect);
}

float FieldDrawing::StepScale(float wanted) {
  // Rounds down: 1.3 gives 20.8, so 20 sixteenths or 1.25. The minimum of one sixteenth keeps
  // ToStored from dividing by zero.
  const float steps = std::floor(wanted * 16.0f);
  return std::max(steps, 1.0f) / 16.0f;
}

void FieldDrawing::Fit(glm::vec2 corner, float scale) {
  scale_ = StepScale(scale);
  corner_ = corner;
  if (auto* r = gameObject().GetComponent<RectTransform>()) {
    const glm::vec2 size = glm::vec2(field.width, field.height) * scale_;
    // With both anchors on the parent's lower-left corner, sizeDelta is the full size and
    // positions count from that corner. The central pivot is why half the size is added to the
    // corner below.
    r->anchorMin = r->anchorMax = glm::vec2(0.0f);
    r->pivot = glm::vec2(0.5f);
    r->sizeDelta = size;
    r->anchoredPosition = corner_ + 0.5f * size;
  }
  // Has to come after the new scale and corner are set, as both calls map through them. A marker
  // with no stored place yet gets one here, read from where it is drawn now.
  for (DragPositionCharacter* m : Markers()) m->SetStoredPosition(m->StoredPosition());
}

glm::vec2 FieldDrawing::ToDrawing(glm::vec2 stored) const {
  // With the corner at (0, 0) and scale 1.5, stored (256, 160) is 100 units in from the field's
  // (156, 60) on both axes and is drawn at (150, 150).
  return corner_ + (stored - glm::vec2(field.x, field.y)) * scale_;
}

glm::vec2 FieldDrawing::ToStored(glm::vec2 drawn) const {
  return glm::vec2(field.x, field.y) + (drawn - corner_) / scale_;
}

glm::vec2 FieldDrawing::KeptOnField(glm::vec2 p) const {
  return {std::clamp(p.x, field.x, field.x + field.width), std::clamp(p.y, field.y, field.y + field.height)};
}

std::vector<DragPositionCharacter*> FieldDrawing::Markers() const {
  std::vector<DragPositionCharacter*> out;
  // Looks only at direct children of the shared parent, so a marker nested deeper is not redrawn
  // by Fit.
  if (const Transform* parent = gameObject().transform().parent())
    for (const Transform* t : parent->children())
      if (auto* m = t->gameObject().GetComponent<DragPositionCharacter>(); m && m->drawing.get() == this)
        out.push_back(m);
  return out;
}

glm::vec2 FormationPosition(const RectTransform& marker) {
  if (const auto* drag = marker.gameObject().GetComponent<DragPositionCharacter>()) return drag->StoredPosition();
  return CanvasPosition(marker);
}

void SetFormationPosition(RectTransform& marker, glm::vec2 stored) {
  if (auto* drag = marker.gameObject().GetComponent<DragPositionCharacter>())
    drag->SetStoredPosition(stored);
  else
    SetCanvasPosition(marker, stored);
}

void DragPositionCharacter::Awake() {
  rectTransform = Ref<RectTransform>(gameObject().GetComponent<RectTransform>());
  canvasGroup = Ref<CanvasGroup>(OwnGroup(gameObject()));
  // A canvas assigned beforehand takes precedence over the one found from the hierarchy.
  if (const Canvas* c = canvas ? canvas.get() : CanvasOf(gameObject())) canvasRect = c->pixelRect;
}

void DragPositionCharacter::OnPointerDown(PointerEventData&) { Log::Info("OnPointerDown"); }

void DragPositionCharacter::OnBeginDrag(PointerEventData&) {
  Log::Info("OnBeginDrag");
  Lift(canvasGroup.get());
}

// Each step starts from the already bounded place. With canvas scale 2 and drawing scale 1.5, a
// pointer move of 30 pixels is 10 stored units.
void DragPositionCharacter::OnDrag(PointerEventData& data) {
  if (!Rect()) return;
  // Pointer pixels to layout units through the canvas's scale, then to the marker's own units through the
  // drawing's (the product is exact: the drawing's scale is a whole number of sixteenths).
  const glm::vec2 p = KeptOnField(Place() + data.delta / (Scale(canvas, gameObject()) * DrawnPerUnit()));
  SetPlace(p);
  Log::Info("y " + FloatText(p.x) + " y -> " + FloatText(p.y));
}

RectTransform* DragPositionCharacter::Rect() const {
  return rectTransform ? rectTransform.get() : gameObject().GetComponent<RectTransform>();
}

glm::vec2 DragPositionCharacter::StoredPosition() const {
  const RectTransform* r = Rect();
  // The kept value wins over converting the drawn position back, which could bring in rounding.
  // The conversion serves only until a place is first set.
  if (const FieldDrawing* d = drawing.get())
    return stored_ ? *stored_ : d->ToStored(r ? r->anchoredPosition : glm::vec2(0.0f));
  return r ? CanvasPosition(*r) : glm::vec2(0.0f);
}

void DragPositionCharacter::SetStoredPosition(glm::vec2 stored) {
  RectTransform* r = Rect();
  if (const FieldDrawing* d = drawing.get()) {
    // Kept even when there is no rectangle to move, and not bounded here: OnDrag and NudgeAside
    // apply KeptOnField before they call SetPlace.
    stored_ = stored;
    if (r) r->anchoredPosition = d->ToDrawing(stored);
  } else if (r) {
    SetCanvasPosition(*r, stored);
  }
}

glm::vec2 DragPositionCharacter::Place() const {
  if (drawing) return StoredPosition();
  const RectTransform* r = Rect();
  return r ? r->anchoredPosition : glm::vec2(0.0f);
}

void DragPositionCharacter::SetPlace(glm::vec2 place) {
  if (drawing)
    SetStoredPosition(place);
  else if (RectTransform* r = Rect())
    r->anchoredPosition = place;
}

float DragPositionCharacter::DrawnPerUnit() const { return drawing ? drawing->scale() : 1.0f; }

glm::vec2 DragPositionCharacter::KeptOnField(glm::vec2 p) const {
  if (const FieldDrawing* d = drawing.get()) return d->KeptOnField(p);
  const RectTransform* map = mapTransform.get();
  if (!map) return p;
  // The centre is bounded by the field's rectangle (the layout draws the field half a marker wider all round, so
  // a marker at the edge still stands wholly on the drawing).
  const glm::vec2 m = map->anchoredPosition;
  const UIRect size = map->rect();
  // Treats the map's anchored position as its middle, which holds for a central pivot and for
  // anchors shared with the marker.
  return {std::clamp(p.x, m.x - 0.5f * size.width, m.x + 0.5f * size.width),
          std::clamp(p.y, m.y - 0.5f * size.height, m.y + 0.5f * size.height)};
}

void DragPositionCharacter::NudgeAside() {
  const RectTransform* r = Rect();
  const Transform* parent = gameObject().transform().parent();
  if (!r || !parent) return;
  // Markers count as covering each other closer than 0.9 of a marker's size as drawn, in the marker's own units.
  const float apart = 0.9f * std::max(r->rect().width, r->rect().height) / DrawnPerUnit();
  // Markers on the same drawing are compared in stored units, like the distance above. The
  // rectangle is not checked for null here because the loop skips siblings without one before
  // calling this.
  auto placeOf = [this](const GameObject& o) {
    const auto* other = o.GetComponent<DragPositionCharacter>();
    return drawing && other->drawing.get() == drawing.get() ? other->Place()
                                                            : o.GetComponent<RectTransform>()->anchoredPosition;
  };
  // A few steps away from whichever marker it covers, each kept on the field, until none is covered.
  for (int step = 0; step < 12; ++step) {
    std::optional<glm::vec2> covered;
    for (const Transform* t : parent->children()) {
      const GameObject& o = t->gameObject();
      if (&o == &gameObject() || !o.activeSelf() || !o.GetComponent<DragPositionCharacter>() ||
          !o.GetComponent<RectTransform>())
        continue;
      // The search does not stop at the first hit, so the last covered sibling is the one to move
      // away from.
      if (const glm::vec2 other = placeOf(o); glm::length(other - Place()) < apart) covered = other;
    }
    if (!covered) return;
    glm::vec2 away = Place() - *covered;
    // Two markers on the same spot give no direction, and normalizing a zero vector would give
    // NaN, so the marker goes right.
    if (glm::length(away) < 1e-3f) away = {1.0f, 0.0f};
    // Pushed against the field's edge, it goes round the other marker instead.
    glm::vec2 dir = glm::normalize(away);
    // A quarter turn on odd steps: (1, 0) becomes (0, 1).
    if (step % 2 == 1) dir = {-dir.y, dir.x};
    // Measured from the covered marker, not from the current place. Bounding may bring the two
    // close again or cover a third marker, so the next step checks anew; after twelve steps the
    // last place stands.
    SetPlace(KeptOnField(*covered + dir * apart));
  }
}

void DragPositionCharacter::OnEndDrag(PointerEventData&) {
  Log::Info("OnEndDrag");
  NudgeAside();
  Settle(canvasGroup.get());
}

void MarkerPortrait::Update() {
  Image* picture = portrait.get();
  if (!picture) return;
  const int card = PlayerPrefs(engine()).GetInt(keys::Card(slot), 0);
  // Skips setting the sprite again on frames where the card is unchanged. The initial -1 differs
  // from 0, so an empty slot is still hidden on the first update.
  if (card == shown_) return;
  shown_ = card;
  picture->gameObject().SetActive(card != 0);
  if (card != 0) picture->SetSprite("CharIcon/Card" + std::to_string(card));
}

void DragPositionCharacter::OnTriggerEnter(Collider&) { Log::Info("TriggerEnter"); }

void DragDrop::Awake() {
  rectTransform = Ref<RectTransform>(gameObject().GetComponent<RectTransform>());
  canvasGroup = Ref<CanvasGroup>(OwnGroup(gameObject()));
}

void DragDrop::OnPointerDown(PointerEventData&) { Log::Info("OnPointerDown"); }

void DragDrop::OnBeginDrag(PointerEventData&) {
  Log::Info("OnBeginDrag");
  Lift(canvasGroup.get());
}

void DragDrop::OnDrag(PointerEventData& data) {
  // Uses the reference set in Awake with no fallback, so a drag before that moves nothing.
  if (RectTransform* r = rectTransform.get()) r->anchoredPosition += data.delta / Scale(canvas, gameObject());
}

void DragDrop::OnEndDrag(PointerEventData&) {
  Log::Info("OnEndDrag");
  Settle(canvasGroup.get());
}

void ItemSlot::OnDrop(PointerEventData& data) {
  Log::Info("OnDrop");
  GameObject* dropped = data.pointerDrag.get();
  if (!dropped) return;
  auto* theirs = dropped->GetComponent<RectTransform>();
  auto* mine = gameObject().GetComponent<RectTransform>();
  // Copies the anchored position only, so the two line up when they share the same parent, anchors
  // and pivot.
  if (theirs && mine) theirs->anchoredPosition = mine->anchoredPosition;
}

}  // namespace brawl
