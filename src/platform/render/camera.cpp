// Perspective projection for world/screen conversion and pointer rays.
#include "platform/render/camera.h"

#include <cmath>

#include "platform/core/engine.h"

namespace brawl {

namespace {
// Half the view's height at depth 1: about 0.577 for 60 degrees.
float TanHalf(float fovDegrees) { return std::tan(glm::radians(fovDegrees) * 0.5f); }
}  // namespace

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
  const glm::vec3 local = glm::inverse(transform().rotation()) * (world - transform().position());
  const float t = TanHalf(fieldOfView);
  const float z = local.z;
  // A point level with the camera would divide by zero. Behind the camera z stays negative and
  // mirrors x and y, so check the returned z before using the pixels.
  const float w = std::abs(z) > 1e-12f ? z : 1e-12f;
  const float nx = local.x / (w * t * aspect());
  const float ny = local.y / (w * t);
  return {(nx + 1.0f) * 0.5f * pixelWidth, (ny + 1.0f) * 0.5f * pixelHeight, z};
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& screen) const {
  const float t = TanHalf(fieldOfView);
  // Undoes the mapping to pixels: on a screen 1280 wide, x = 960 becomes 0.5, halfway from the
  // centre to the right edge.
  const float nx = screen.x / pixelWidth * 2.0f - 1.0f;
  const float ny = screen.y / pixelHeight * 2.0f - 1.0f;
  const glm::vec3 local(nx * screen.z * t * aspect(), ny * screen.z * t, screen.z);
  return transform().position() + transform().rotation() * local;
}

Ray Camera::ScreenPointToRay(const glm::vec2& screen) const {
  // nearClipPlane must not be 0, or this point coincides with the camera and the direction has no
  // length to normalise.
  const glm::vec3 nearPoint = ScreenToWorldPoint({screen.x, screen.y, nearClipPlane});
  return Ray{nearPoint, glm::normalize(nearPoint - transform().position())};
}

Camera* Camera::main(const Engine& engine) {
  Camera* first = nullptr;
  for (auto* c : engine.FindObjectsOfType<Camera>()) {
    if (!c->enabled()) continue;
    if (c->gameObject().CompareTag("MainCamera")) return c;
    if (!first) first = c;
  }
  return first;
}

}  // namespace brawl
