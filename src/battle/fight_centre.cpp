// FightCentre: the mean depth of the standing fighters of both sides.
#include "battle/fight_centre.h"

#include <algorithm>

#include "battle/character_property.h"
#include "battle/spawner.h"
#include "platform/core/engine.h"
#include "platform/melee/melee.h"

namespace brawl {
namespace {
bool Standing(const GameObject& o) {
  const auto* health = o.GetComponentInParent<melee::HealthController>();
  const auto* ragdoll = o.GetComponent<melee::Ragdoll>();
  return (!health || !health->isDead()) && (!ragdoll || !ragdoll->isActive());
}
}  // namespace

float FightCentre::LookAtFighters(float fallback) const {
  Spawner* spawner = Spawner::instance(engine()).get();
  if (!spawner || !spawner->spawned()) return fallback;
  float sum = 0;
  int count = 0;
  auto add = [&](const GameObject* o) {
    if (!o || !Standing(*o)) return;
    sum += o->transform().position().z;
    ++count;
  };
  for (const auto& o : *spawner->listPenyerang) add(o.get());
  for (const auto& d : spawner->Bertahan)
    if (const CharacterProperty* f = d.get()) add(&f->gameObject());
  return count ? std::clamp(sum / static_cast<float>(count), minZ, maxZ) : fallback;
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
  at.z += (want_ - at.z) * std::clamp(dt * speed, 0.0f, 1.0f);
  transform().SetPosition(at);
}

}  // namespace brawl
