// Framing the battle: the camera's view widened or narrowed to hold the standing fighters.
#include "battle/camera_framing.h"

#include <algorithm>
#include <cmath>

#include "battle/camera_control.h"
#include "battle/character_property.h"
#include "battle/spawner.h"
#include "platform/core/engine.h"
#include "platform/melee/melee.h"
#include "platform/render/camera.h"

namespace brawl {
namespace {
bool Standing(const GameObject& o) {
  const auto* health = o.GetComponentInParent<melee::HealthController>();
  return !health || !health->isDead();
}
}  // namespace

float CameraFraming::NeededFieldOfView(const glm::vec3& eye, const glm::vec3& forward, const glm::vec3& up,
                                       const glm::vec3& right, float aspect, const glm::vec3& point) const {
  const glm::vec3 d = point - eye;
  const float z = glm::dot(d, forward);
  if (z <= 0.5f) return 0.0f;
  const float y = glm::dot(d, up);
  const float x = glm::dot(d, right);
  const float vertical = (y > 0 ? y * topMargin : -y * margin) / z;
  const float horizontal = std::abs(x) * margin / (z * std::max(aspect, 0.1f));
  return glm::degrees(2.0f * std::atan(std::max(vertical, horizontal)));
}

void CameraFraming::LateUpdate() {
  const CameraControl* follow = CameraControl::instance(engine()).get();
  const Spawner* spawner = Spawner::instance(engine()).get();
  Camera* camera = gameObject().GetComponent<Camera>();
  if (!follow || !follow->GameStart || !spawner || !camera) return;
  const Transform& t = transform();
  const glm::vec3 eye = t.position(), forward = t.forward(), up = t.up(), right = t.right();
  float want = minFieldOfView;
  auto hold = [&](const GameObject* o) {
    if (!o) return;
    const glm::vec3 feet = o->transform().position();
    for (const glm::vec3& p : {feet, feet + glm::vec3(0, fighterHeight, 0)})
      want = std::max(want, NeededFieldOfView(eye, forward, up, right, camera->aspect(), p));
  };
  for (const auto& o : *spawner->listPenyerang)
    if (const GameObject* g = o.get(); g && Standing(*g)) hold(g);
  for (const auto& d : spawner->Bertahan)
    if (const CharacterProperty* f = d.get(); f && Standing(f->gameObject())) hold(&f->gameObject());
  // The player's own fighter is held a little past its end, so its fall is seen too.
  if (const GameObject* me = spawner->playerFighter()) {
    bool recent = Standing(*me);
    for (const FighterDeath& d : spawner->outcome().deaths)
      if (d.playerControlled) recent = spawner->sinceSpawn() - d.seconds <= holdFallen;
    if (recent) hold(me);
  }
  want = std::clamp(want, minFieldOfView, maxFieldOfView);
  const float k = std::clamp(engine().time().deltaTime() * speed, 0.0f, 1.0f);
  // Widening is never eased below what is needed now: a fighter must not leave the frame while the view catches up.
  const float eased = camera->fieldOfView + (want - camera->fieldOfView) * k;
  camera->fieldOfView = want > camera->fieldOfView ? want : eased;
}

}  // namespace brawl
