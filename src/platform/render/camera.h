// Camera: a perspective view along the object's forward axis, with world/screen point conversion.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/component.h"

namespace brawl {

struct Ray {
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0.0f, 0.0f, 1.0f};
};

class Camera : public Component {
 public:
  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  // The screen it draws to, in pixels (the window sets it); screen points start at the lower left.
  int pixelWidth = 1280;
  int pixelHeight = 720;

  float aspect() const { return static_cast<float>(pixelWidth) / static_cast<float>(pixelHeight); }
  // x, y in pixels; z is the depth in world units along the view direction.
  glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
  // Inverse of the above: the world point at depth z under the screen point (x, y).
  glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;
  Ray ScreenPointToRay(const glm::vec2& screen) const;

  // The camera tagged "MainCamera", else the first active camera; null when there is none.
  static Camera* main(const Engine& engine);
};

}  // namespace brawl
