// CameraControl: once the fight has started, eases the battle camera along z to stay `distance` behind `Player`.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/object.h"

namespace brawl {

class CameraControl : public Component {
 public:
  // Transforms are reached through their objects, so a destroyed one reads as unset.
  using TransformList = std::vector<Ref<GameObject>>;

  Ref<GameObject> CamTransform;
  float distance = 10.0f;
  static Ref<CameraControl>& instance(Engine& engine) { return engine.Instance<CameraControl>(); }
  Ref<GameObject> Player;
  float followspeed = 1.0f;
  bool move = false;
  bool GameStart = false;

  void Awake() override;
  void Update() override;
  // Keeps the caller's list itself (shared, not copied).
  void AddPlayersTransform(std::shared_ptr<TransformList> lp);
  void ReInitCamera() {}
  const std::shared_ptr<TransformList>& players() const { return listPlayer; }

 private:
  std::shared_ptr<TransformList> listPlayer;
  Ref<GameObject> tr;
};

}  // namespace brawl
