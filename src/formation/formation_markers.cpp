// Marker drags bounded by the field drawing, free drags and drop slots.
#include "formation/formation_markers.h"

#include <algorithm>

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

float Scale(const Ref<Canvas>& canvas, const GameObject& self) {
  const Canvas* c = canvas ? canvas.get() : CanvasOf(self);
  return c ? std::max(c->scaleFactor, 1e-6f) : 1.0f;
}

CanvasGroup* OwnGroup(GameObject& o) {
  auto* g = o.GetComponent<CanvasGroup>();
  return g ? g : o.AddComponent<CanvasGroup>();
}

void Lift(CanvasGroup* g) {
  if (!g) return;
  g->alpha = 0.6f;
  g->blocksRaycasts = false;  // a drop target under the element gets the drop
}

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
  const glm::vec2 pivot{r.x + rect.pivot.x * r.width, r.y + rect.pivot.y * r.height};
  return (pivot - origin) / scale;
}

void SetCanvasPosition(RectTransform& rect, glm::vec2 position) {
  rect.anchoredPosition += position - CanvasPosition(rect);
}

void DragPositionCharacter::Awake() {
  rectTransform = Ref<RectTransform>(gameObject().GetComponent<RectTransform>());
  canvasGroup = Ref<CanvasGroup>(OwnGroup(gameObject()));
  if (const Canvas* c = canvas ? canvas.get() : CanvasOf(gameObject())) canvasRect = c->pixelRect;
}

void DragPositionCharacter::OnPointerDown(PointerEventData&) { Log::Info("OnPointerDown"); }

void DragPositionCharacter::OnBeginDrag(PointerEventData&) {
  Log::Info("OnBeginDrag");
  Lift(canvasGroup.get());
}

void DragPositionCharacter::OnDrag(PointerEventData& data) {
  RectTransform* r = rectTransform.get();
  if (!r) return;
  glm::vec2 p = r->anchoredPosition + data.delta / Scale(canvas, gameObject());
  p = KeptOnField(p);
  r->anchoredPosition = p;
  Log::Info("y " + FloatText(p.x) + " y -> " + FloatText(p.y));
}

glm::vec2 DragPositionCharacter::KeptOnField(glm::vec2 p) const {
  const RectTransform* map = mapTransform.get();
  if (!map) return p;
  // The centre is bounded by the field's rectangle (the layout draws the field half a marker wider all round, so
  // a marker at the edge still stands wholly on the drawing).
  const glm::vec2 m = map->anchoredPosition;
  const UIRect size = map->rect();
  return {std::clamp(p.x, m.x - 0.5f * size.width, m.x + 0.5f * size.width),
          std::clamp(p.y, m.y - 0.5f * size.height, m.y + 0.5f * size.height)};
}

void DragPositionCharacter::NudgeAside() {
  RectTransform* r = rectTransform.get();
  const Transform* parent = gameObject().transform().parent();
  if (!r || !parent) return;
  const float apart = 0.9f * std::max(r->rect().width, r->rect().height);
  // A few steps away from whichever marker it covers, each kept on the field, until none is covered.
  for (int step = 0; step < 12; ++step) {
    const RectTransform* covered = nullptr;
    for (const Transform* t : parent->children()) {
      const GameObject& o = t->gameObject();
      if (&o == &gameObject() || !o.activeSelf() || !o.GetComponent<DragPositionCharacter>()) continue;
      const auto* other = o.GetComponent<RectTransform>();
      if (other && glm::length(other->anchoredPosition - r->anchoredPosition) < apart) covered = other;
    }
    if (!covered) return;
    glm::vec2 away = r->anchoredPosition - covered->anchoredPosition;
    if (glm::length(away) < 1e-3f) away = {1.0f, 0.0f};
    // Pushed against the field's edge, it goes round the other marker instead.
    glm::vec2 dir = glm::normalize(away);
    if (step % 2 == 1) dir = {-dir.y, dir.x};
    r->anchoredPosition = KeptOnField(covered->anchoredPosition + dir * apart);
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
  if (theirs && mine) theirs->anchoredPosition = mine->anchoredPosition;
}

}  // namespace brawl
