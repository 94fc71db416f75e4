// MeshRenderer: one primitive shape with a material colour, placed relative to its object; what the window draws.
#pragma once

#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/component.h"
#include "platform/core/game_object.h"

namespace brawl {

// Unit shapes centred on the origin: a 1x1x1 box, a sphere of diameter 1, a capsule and a cylinder 1 wide and
// 2 tall (Y up), a 1x1 plane facing up, and a disc of diameter 1 lying flat (contact shadows, rings).
enum class Shape { Box, Sphere, Capsule, Cylinder, Plane, Disc, Count };

// Which part of a figure a shape is, so a pose can move it; None stays as placed.
enum class BodyPart { None, Body, Head, ArmLeft, ArmRight, LegLeft, LegRight, Weapon };

class MeshRenderer : public Component {
 public:
  Shape shape = Shape::Box;
  glm::vec4 color{1.0f};
  // Placement inside the object: the shape is scaled, then rotated, then moved (all in object space).
  glm::vec3 offset{0.0f};
  glm::vec3 size{1.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  BodyPart part = BodyPart::None;
  bool castShadow = false;  // leaves a soft contact shadow on the ground beneath the object
  bool unlit = false;       // full colour regardless of the light (glows, explosions)
};

// Adds one shape of the given colour to the object, placed by `offset` and `size`.
inline MeshRenderer* AddMesh(GameObject& o, Shape shape, glm::vec3 offset, glm::vec3 size, glm::vec4 color) {
  auto* m = o.AddComponent<MeshRenderer>();
  m->shape = shape;
  m->offset = offset;
  m->size = size;
  m->color = color;
  return m;
}

// The sun: one directional light for the scene, with the ambient level of the shadowed sides.
class Light : public Component {
 public:
  glm::vec3 direction{-0.4f, -1.0f, 0.5f};  // the way the light travels, world space
  glm::vec3 color{1.0f, 0.97f, 0.9f};
  float intensity = 0.7f;
  glm::vec3 ambient{0.34f, 0.37f, 0.44f};
};

}  // namespace brawl
