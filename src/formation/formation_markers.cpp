// Marker drags bounded by the field drawing, free drags and drop slots.
#include "formation/formation_markers.h"

#include <algorithm>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/log/float_text.h"
#include "platform/log/log.h"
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
  if (const RectTransform* map = mapTransform.get()) {
    const glm::vec2 m = map->anchoredPosition;
    const UIRect size = map->rect();
    p.x = std::clamp(p.x, m.x - 0.5f * size.width, m.x + 0.5f * size.width);
    p.y = std::clamp(p.y, m.y - 0.5f * size.height, m.y + 0.5f * size.height);
  }
  r->anchoredPosition = p;
  Log::Info("y " + FloatText(p.x) + " y -> " + FloatText(p.y));
}

void DragPositionCharacter::OnEndDrag(PointerEventData&) {
  Log::Info("OnEndDrag");
  Settle(canvasGroup.get());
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
