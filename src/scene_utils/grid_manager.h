// GridManager and Tile: a checkerboard of tiles with the camera over its centre; a tile lights up under the pointer.
#pragma once

#include <map>
#include <utility>

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/resources.h"

namespace brawl {

class SpriteRenderer;
class Transform;

class Tile : public Component {
 public:
  glm::vec4 _baseColor{1.0f};
  glm::vec4 _offsetColor{0.8f, 0.8f, 0.8f, 1.0f};
  Ref<SpriteRenderer> _renderer;
  Ref<GameObject> _highlight;

  void Init(bool isOffset);
  // The highlight follows the pointer: shown while the pointer is over this tile's collider.
  void Update() override;
  bool pointerOver() const { return over_; }

 private:
  bool over_ = false;
};

class GridManager : public Component {
 public:
  int _width = 0;
  int _height = 0;
  Prefab _tileTemplate;
  Ref<GameObject> _cam;  // the camera whose transform is put over the centre

  void Start() override;
  void GenerateGrid();
  // The tile stored under exactly this point, or null.
  Tile* GetTileAtPosition(glm::vec2 pos) const;

 private:
  struct PointLess {
    bool operator()(const glm::vec2& a, const glm::vec2& b) const { return std::pair(a.x, a.y) < std::pair(b.x, b.y); }
  };
  std::map<glm::vec2, Ref<Tile>, PointLess> _tiles;
};

}  // namespace brawl
