// SpriteRenderer: a flat picture in the world (a tile, a marker), tinted by its colour.
#pragma once

#include <string>

#include <glm/glm.hpp>

#include "platform/core/component.h"

namespace brawl {

class SpriteRenderer : public Component {
 public:
  std::string spriteName;  // picture by resource path; empty draws a plain square
  glm::vec4 color{1.0f};
  glm::vec2 size{1.0f};  // world units, in the object's x-y plane
};

}  // namespace brawl
