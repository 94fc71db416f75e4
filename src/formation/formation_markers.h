// The formation editor's pointer handling: the markers on the field drawing, a free draggable element and a
// drop slot, and where a marker stands in the canvas.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/widgets.h"

namespace brawl {

// A UI element's position in its canvas: its pivot, in layout units from the canvas's lower-left corner.
// This is the position the formation keys hold, so a saved formation does not depend on the window size.
glm::vec2 CanvasPosition(const RectTransform& rect);
// Moves the element so that its pivot stands at `position` in its canvas.
void SetCanvasPosition(RectTransform& rect, glm::vec2 position);

// One formation marker: dragged inside the field drawing `mapTransform`.
class DragPositionCharacter : public Component {
 public:
  Ref<Canvas> canvas;
  Ref<RectTransform> mapTransform;
  Ref<RectTransform> rectTransform;
  Ref<CanvasGroup> canvasGroup;
  UIRect canvasRect;

  void Awake() override;
  void OnPointerDown(PointerEventData& data) override;
  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnEndDrag(PointerEventData& data) override;
  void OnTriggerEnter(Collider& other) override;

  // Where the marker's centre may stand: within the field's rectangle.
  glm::vec2 KeptOnField(glm::vec2 anchored) const;
  // A drop that would cover another marker is moved aside, still on the drawing.
  void NudgeAside();
};

// The portrait of the squad slot's character on a formation marker (hidden while the slot is empty).
class MarkerPortrait : public Component {
 public:
  int slot = 0;
  Ref<Image> portrait;
  void Update() override;

 private:
  int shown_ = -1;
};

// An element that follows the pointer while dragged, with no bounds.
class DragDrop : public Component {
 public:
  Ref<Canvas> canvas;
  Ref<RectTransform> rectTransform;
  Ref<CanvasGroup> canvasGroup;

  void Awake() override;
  void OnPointerDown(PointerEventData& data) override;
  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnEndDrag(PointerEventData& data) override;
};

// A slot that snaps an element dropped on it onto itself.
class ItemSlot : public Component {
 public:
  void OnDrop(PointerEventData& data) override;
};

}  // namespace brawl
