// FightCentre: the mean depth of the standing fighters of both sides.
#include "battle/fight_centre.h"

#include <algorithm>

#include "battle/character_property.h"
#include "battle/spawner.h"
#include "platform/core/engine.h"
#include "platform/melee/melee.h"

namespace brawl {
namespace {
// Eases an object's z towards the weighted mean depth of the standing fighters. Update asks
// LookAtFighters for a new target at intervals and moves part of the way there every frame,
// leaving x and y alone. A fighter lacking a health controller or ragdoll simply passes that part
// of the standing test.
bool Standing(const GameObject& o) {
  const auto* health = o.GetComponentInParent<melee::HealthController>();
  const auto* ragdoll = o.GetComponent<melee::Ragdoll>();
  return (!health || !health->isDead()) && (!ragdoll || !ragdoll->isActive());
}
}  // namespace

float FightCentre::LookAtFighters(float fallback) const {
  Spawner* spawner = Spawner::instance(engine()).get();
  // Before the teams have spawned the fallback is the answer: on the first look that is the
  // object's own depth, so it stays put.
  if (!spawner || !spawner->spawned()) return fallback;
  float sum = 0, weights = 0;
  const GameObject* me = spawner->playerFighter();
  auto add = [&](const GameObject* o) {
    if (!o || !Standing(*o)) return;
    const float w = o == me ? playerWeight : 1.0f;
    sum += o->transform().position().z * w;
    weights += w;
  };
  for (const auto& o : *spawner->listPenyerang) add(o.get());
  for (const auto& d : spawner->Bertahan)
    if (const CharacterProperty* f = d.get()) add(&f->gameObject());
  if (weights <= 0) return fallback;
  float want = sum / weights;
  // With the player at -20 and four others at 0 the mean is -60 / 7, about -8.6; the limit of 8
  // beyond the player pulls it back to -12.
  if (me && Standing(*me)) want = std::min(want, me->transform().position().z + keepAhead);
  return std::clamp(want, minZ, maxZ);
}

void FightCentre::Update() {
  const float dt = engine().time().deltaTime();
  glm::vec3 at = transform().position();
  sinceLook_ += dt;
  if (!looked_ || sinceLook_ >= lookEvery) {
    want_ = LookAtFighters(looked_ ? want_ : at.z);
    looked_ = true;
    sinceLook_ = 0;
  }
  // The clamp stops a long frame from overshooting the target; at speed 1.5 a 0.02 s frame closes
  // 3% of the gap.
  at.z += (want_ - at.z) * std::clamp(dt * speed, 0.0f, 1.0f);
  transform().SetPosition(at);
}

}  // namespace brawl
