// PointerEventData: what the event system hands to pointer press, click and drag hooks.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/game_object.h"
#include "platform/core/object.h"

namespace brawl {

enum class PointerButton { Left, Right, Middle };

struct PointerEventData {
  glm::vec2 position{0.0f};       // pointer position in screen pixels
  glm::vec2 delta{0.0f};          // movement since the last event, in screen pixels
  glm::vec2 pressPosition{0.0f};  // where the press began
  glm::vec2 scrollDelta{0.0f};    // wheel movement, in lines (positive: up / right)
  PointerButton button = PointerButton::Left;
  int clickCount = 0;
  bool dragging = false;
  Ref<GameObject> pointerPress;  // object that received the press
  Ref<GameObject> pointerDrag;   // object being dragged
  Ref<GameObject> pointerEnter;  // object under the pointer
};

}  // namespace brawl
