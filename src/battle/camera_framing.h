// CameraFraming: once the fight has started, widens or narrows the battle camera's view so that every fighter still
// standing, and the player's own fighter to its end, stays in frame; the camera's position keeps its follow rule.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/component.h"

namespace brawl {

class CameraFraming : public Component {
 public:
  float minFieldOfView = 26.0f, maxFieldOfView = 72.0f;  // vertical, degrees
  // Room left around the fighters: a share of the half-frame; more at the top, where the HUD sits.
  float margin = 1.2f, topMargin = 1.45f;
  float speed = 3.0f;          // how quickly the view closes on what it needs (per second)
  float fighterHeight = 2.2f;  // a fighter's head above its feet, kept in frame too
  float holdFallen = 3.0f;     // seconds the player's own fighter stays held after it fell

  void LateUpdate() override;
  // The vertical field of view (degrees) that holds `point` for a camera at `eye` with the given axes and aspect,
  // with this component's margins; 0 when the point is behind the camera.
  float NeededFieldOfView(const glm::vec3& eye, const glm::vec3& forward, const glm::vec3& up, const glm::vec3& right,
                          float aspect, const glm::vec3& point) const;
};

}  // namespace brawl
