// PositionSetter: hands the battle camera to the attackers' drag components.
#pragma once

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"

namespace brawl {

class PositionSetter : public Component {
 public:
  Ref<Camera> mainCamera;
  static Ref<PositionSetter>& instance(Engine& engine) { return engine.Instance<PositionSetter>(); }

  void Awake() override;
  Camera* GetCameraSetter() const { return mainCamera.get(); }
};

}  // namespace brawl
