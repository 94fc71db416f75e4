// MoveObjects: lets the player drag an attacker over the ground while the pointer that went down on it is held.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/render/camera.h"

namespace brawl {

class MoveObjects : public Component {
 public:
  Ref<Camera> mainCamera;
  float CameraZDistance = 0;
  float oldY = 0;
  glm::vec3 NewWorldPosition{0.0f};
  float counter = 0;
  // Raised with the new place each time a drag moves the attacker (for the battle's replay).
  Event<const glm::vec3&> onDragged;

  void Start() override;
  void OnMouseDrag() override;
};

}  // namespace brawl
