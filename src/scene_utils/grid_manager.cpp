// The tile grid.
#include "scene_utils/grid_manager.h"

#include <string>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/input/pointer_input.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/sprite_renderer.h"

namespace brawl {

void Tile::Init(bool isOffset) {
  if (_renderer) _renderer->color = isOffset ? _offsetColor : _baseColor;
}

void Tile::Update() {
  // Stays false without a main camera, so a lit tile goes dark then.
  bool over = false;
  if (Camera* cam = Camera::main(engine())) {
    const Ray ray = cam->ScreenPointToRay(engine().Service<PointerInput>().position());
    RaycastHit hit;
    // The collider is read only after a hit, and only a hit on this tile's own object counts.
    over = Physics::Raycast(engine(), ray.origin, ray.direction, cam->farClipPlane, hit) &&
           &hit.collider->gameObject() == &gameObject();
  }
  // The highlight is switched only when the state changes, not every frame.
  if (over == over_) return;
  over_ = over;
  if (_highlight) _highlight->SetActive(over);
}

void GridManager::Start() { GenerateGrid(); }

void GridManager::GenerateGrid() {
  _tiles.clear();
  for (int x = 0; x < _width; ++x) {
    for (int y = 0; y < _height; ++y) {
      GameObject* spawned = engine().Instantiate(_tileTemplate, {static_cast<float>(x), static_cast<float>(y), 0.0f});
      if (!spawned) continue;
      spawned->SetName("Tile " + std::to_string(x) + " " + std::to_string(y));
      Tile* tile = spawned->GetComponent<Tile>();
      if (!tile) continue;
      // Neighbours differ in colour: (0,0) is base, (1,0) offset, (1,1) base again.
      tile->Init((x + y) % 2 == 1);
      _tiles[glm::vec2(x, y)] = Ref<Tile>(tile);
    }
  }
  // Tile centres run from 0 to _width - 1, so a width of 16 puts the camera at x = 7.5.
  if (_cam) _cam->transform().SetPosition({_width * 0.5f - 0.5f, _height * 0.5f - 0.5f, -10.0f});
}

// No rounding is done: (1, 2) finds its tile, (1.2, 2) gives null.
Tile* GridManager::GetTileAtPosition(glm::vec2 pos) const {
  auto it = _tiles.find(pos);
  return it == _tiles.end() ? nullptr : it->second.get();
}

}  // namespace brawl
