// Child-list layout and scroll views.
#include "platform/ui/layout.h"

#include <algorithm>
#include <cmath>

#include "platform/core/game_object.h"
#include "platform/ui/event_system.h"

namespace brawl {

// Sizes and places children relative to this object's own rectangle, read once before any child is
// touched. Inactive, destroyed and rectangle-less children are skipped without using up an index,
// so they leave no gap in a grid.
void LayoutGroup::Rebuild() {
  auto* self = gameObject().GetComponent<RectTransform>();
  if (!self) return;
  const UIRect own = self->rect();
  const float innerWidth = std::max(0.0f, own.width - padding.left - padding.right);
  int cols = columns;
  // n cells need n widths but only n - 1 gaps, so one gap is added to the available width before
  // dividing. With 320 inside, cells of 100 and gaps of 10, 330 / 110 gives 3 columns. The minimum
  // of 1 keeps the divisions by `cols` below valid.
  if (kind == LayoutKind::Grid && cols <= 0)
    cols = std::max(1, static_cast<int>(std::floor((innerWidth + spacing.x) / std::max(1.0f, cellSize.x + spacing.x))));
  float x = padding.left, y = padding.top, rowHeight = 0, widest = 0;
  int index = 0;
  for (Transform* t : gameObject().transform().children()) {
    GameObject& child = t->gameObject();
    if (!child.activeSelf() || child.destroyRequested()) continue;
    auto* r = child.GetComponent<RectTransform>();
    if (!r) continue;
    // With both anchors and the pivot at the top-left, `anchoredPosition` is the offset between
    // the two corners (downwards is negative) and `sizeDelta` is the child's actual size, which
    // the sums below rely on.
    r->anchorMin = r->anchorMax = {0.0f, 1.0f};
    r->pivot = {0.0f, 1.0f};
    switch (kind) {
      case LayoutKind::Vertical:
        r->sizeDelta.x = innerWidth;
        r->anchoredPosition = {padding.left, -y};
        y += r->sizeDelta.y + spacing.y;
        widest = std::max(widest, r->sizeDelta.x);
        break;
      case LayoutKind::Horizontal:
        r->anchoredPosition = {x, -padding.top};
        x += r->sizeDelta.x + spacing.x;
        rowHeight = std::max(rowHeight, r->sizeDelta.y);
        break;
      case LayoutKind::Grid: {
        const int col = index % cols, row = index / cols;
        r->sizeDelta = cellSize;
        r->anchoredPosition = {padding.left + col * (cellSize.x + spacing.x),
                               -(padding.top + row * (cellSize.y + spacing.y))};
        // In a grid this is the height of all rows so far, not of one row; the last child placed
        // leaves the total.
        rowHeight = static_cast<float>(row + 1) * cellSize.y + static_cast<float>(row) * spacing.y;
        widest = std::max(widest, (col + 1) * cellSize.x + col * spacing.x);
        break;
      }
    }
    ++index;
  }
  switch (kind) {
    case LayoutKind::Vertical:
      // `y` has a gap added after the last child, which is taken off again unless the list is
      // empty. Two children of 50 with gap 10 and padding 5 give 125 - 10 + 5 = 120.
      contentSize_ = {widest + padding.left + padding.right, (index ? y - spacing.y : y) + padding.bottom};
      break;
    case LayoutKind::Horizontal:
      contentSize_ = {(index ? x - spacing.x : x) + padding.right, rowHeight + padding.top + padding.bottom};
      break;
    case LayoutKind::Grid:
      contentSize_ = {widest + padding.left + padding.right, rowHeight + padding.top + padding.bottom};
      break;
  }
  if (fitContent) {
    // Only along the list's direction; the other size stays as the parent gives it.
    if (kind == LayoutKind::Horizontal)
      self->sizeDelta.x = contentSize_.x;
    else
      self->sizeDelta.y = contentSize_.y;
  }
}

glm::vec2 ScrollRect::maxOffset() const {
  auto* view = gameObject().GetComponent<RectTransform>();
  if (!view || !content) return {0, 0};
  const UIRect v = view->rect(), c = content->rect();
  return {horizontal ? std::max(0.0f, c.width - v.width) : 0.0f, vertical ? std::max(0.0f, c.height - v.height) : 0.0f};
}

void ScrollRect::ScrollTo(glm::vec2 o) {
  const glm::vec2 m = maxOffset();
  // The limits are measured anew on each call and are never below zero, so the clamp bounds stay
  // ordered.
  offset_ = {std::clamp(o.x, 0.0f, m.x), std::clamp(o.y, 0.0f, m.y)};
  Apply();
}

float ScrollRect::verticalNormalizedPosition() const {
  const float m = maxOffset().y;
  // Content that fits counts as being at the top, which also avoids dividing by zero. An offset of
  // 75 out of 300 gives 0.75.
  return m <= 0 ? 1.0f : 1.0f - offset_.y / m;
}

void ScrollRect::Apply() {
  if (!content) return;
  // Content hangs from the viewport's top-left corner.
  content->anchorMin.y = content->anchorMax.y = 1.0f;
  content->pivot = {0.0f, 1.0f};
  // Without horizontal scrolling the content stretches between the side anchors with nothing
  // added, so it takes its parent's width; otherwise it keeps its own.
  if (!horizontal)
    content->anchorMin.x = 0.0f, content->anchorMax.x = 1.0f, content->sizeDelta.x = 0.0f;
  else
    content->anchorMin.x = content->anchorMax.x = 0.0f;
  content->anchoredPosition = {-offset_.x, offset_.y};
}

float ScrollRect::PixelsPerUnit() const {
  // The nearest canvas, this object included, sets the scale. The floor keeps the division in
  // OnDrag finite.
  for (const Transform* t = &gameObject().transform(); t; t = t->parent())
    if (auto* c = t->gameObject().GetComponent<Canvas>()) return std::max(c->scaleFactor, 1e-6f);
  return 1.0f;
}

void ScrollRect::OnBeginDrag(PointerEventData&) {}
void ScrollRect::OnEndDrag(PointerEventData&) {}

void ScrollRect::OnDrag(PointerEventData& data) {
  // Dragging up (screen y grows) pulls the content up and shows what lies below.
  const glm::vec2 d = data.delta / PixelsPerUnit();
  // At scale 2, a drag of 30 pixels up adds 15 units to the offset; x is negated because dragging
  // right reveals what lies to the left.
  ScrollTo(offset_ + glm::vec2(-d.x, d.y));
}

void ScrollRect::OnScroll(PointerEventData& data) {
  ScrollTo(offset_ + glm::vec2(data.scrollDelta.x, -data.scrollDelta.y) * scrollSensitivity);
}

// Clamps again each frame, since the content or the viewport may have changed size without any
// scrolling.
void ScrollRect::LateUpdate() { ScrollTo(offset_); }

}  // namespace brawl
