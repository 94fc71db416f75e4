// Layout of child lists (vertical, horizontal, grid) and scroll views for lists longer than their panel.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/ui/widgets.h"

namespace brawl {

enum class LayoutKind { Vertical, Horizontal, Grid };

struct Padding {
  float left = 0, right = 0, top = 0, bottom = 0;
};

// Places the active children with a RectTransform from the top-left corner, in child order, once per frame
// (and on Rebuild). Vertical lists stretch children to the width and keep their heights; horizontal lists
// keep widths; grids use `cellSize` and fill rows of `columns` (0: as many as fit the width).
class LayoutGroup : public Component {
 public:
  LayoutKind kind = LayoutKind::Vertical;
  Padding padding;
  glm::vec2 spacing{0.0f};
  glm::vec2 cellSize{100.0f};
  int columns = 0;
  // Grows or shrinks this rectangle to hold its children along the list's direction (a scroll content).
  bool fitContent = false;

  void Rebuild();
  // The size the children take, padding included.
  glm::vec2 contentSize() const { return contentSize_; }
  void LateUpdate() override { Rebuild(); }

 private:
  glm::vec2 contentSize_{0.0f};
};

// A viewport (this object, clipped by a RectMask) over a taller or wider `content` moved by dragging or the wheel.
// The content is anchored at the viewport's top-left; `offset` is how far it is scrolled, in layout units.
class ScrollRect : public Component {
 public:
  RectTransform* content = nullptr;
  bool vertical = true;
  bool horizontal = false;
  float scrollSensitivity = 60.0f;  // layout units per wheel line

  glm::vec2 offset() const { return offset_; }
  // The furthest the content can move: its size beyond the viewport's, never negative.
  glm::vec2 maxOffset() const;
  void ScrollTo(glm::vec2 offset);  // clamped
  // 1 at the top (or left), 0 at the bottom (or right), as scroll bars show it.
  float verticalNormalizedPosition() const;

  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnEndDrag(PointerEventData& data) override;
  void OnScroll(PointerEventData& data) override;
  void LateUpdate() override;

 private:
  void Apply();
  float PixelsPerUnit() const;
  glm::vec2 offset_{0.0f};
};

}  // namespace brawl
