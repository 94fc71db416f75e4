// CameraControl singleton claim and follow rule.
#include "battle/camera_control.h"

#include <algorithm>

#include "platform/core/engine.h"

namespace brawl {

void CameraControl::Awake() {
  if (!instance(engine()) || instance(engine()).get() == this) instance(engine()) = self<CameraControl>();
  // A fresh empty list keeps players() non-null until AddPlayersTransform replaces it with the
  // caller's.
  listPlayer = std::make_shared<TransformList>();
}

void CameraControl::AddPlayersTransform(std::shared_ptr<TransformList> lp) {
  engine().log().Info("AddPlayersTransform " + std::to_string(lp ? lp->size() : 0));
  listPlayer = std::move(lp);
}

void CameraControl::Update() {
  GameObject* player = Player.get();
  if (!player) return;
  // Set as soon as there is a player, even before GameStart lets the camera follow.
  move = true;
  if (!GameStart) return;
  GameObject* cam = CamTransform.get();
  if (!cam || !cam->activeSelf()) return;
  const glm::vec3 current = cam->transform().position();
  const glm::vec3 target(current.x, current.y, player->transform().position().z - distance);
  // At 0.02 s a frame and followspeed 1, the camera covers 2% of the remaining gap. The clamp
  // keeps a long frame from overshooting.
  const float t = std::clamp(engine().time().deltaTime() * followspeed, 0.0f, 1.0f);
  cam->transform().SetPosition(t >= 1.0f ? target : current + (target - current) * t);
}

}  // namespace brawl
