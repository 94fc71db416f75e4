// Bomb contacts and the knock-back push.
#include "battle/hazards/bomb.h"

#include <string>

#include "battle/battle_events.h"
#include "platform/core/engine.h"
#include "platform/log/log.h"
#include "platform/physics/physics.h"

namespace brawl {

void bomb::Start() { Log::Info("result % " + std::to_string(c)); }

void bomb::OnCollisionEnter(const Collision& collision) {
  if (!collision.gameObject().CompareTag("Enemy")) return;
  Log::Info("ledak");
  KnockBack();
  Log::Info("bom triggered");
}

void bomb::OnTriggerEnter(Collider& other) {
  Log::Info("ledak");
  KnockBack();
  if (other.gameObject().CompareTag("Enemy")) Log::Info("bom triggered");
}

void bomb::Ledak() { KnockBack(); }

Routine bomb::functionName() {
  co_await WaitForSeconds{2.5};
  KnockBack();
}

void bomb::KnockBack() {
  const glm::vec3 centre = transform().position();
  // A body with several colliders in reach is pushed once per collider, as the query lists them.
  for (Collider* hit : Physics::OverlapSphere(engine(), centre, radius)) {
    Rigidbody* body = hit->gameObject().GetComponent<Rigidbody>();
    if (!body) continue;
    Log::Info("ada nearby " + hit->gameObject().name());
    body->AddExplosionForce(expForce, centre, radius, 0.0f, ForceMode::Force);
    onPushed.Invoke(hit->gameObject());
    engine().Service<BattleEvents>().bodyPushed.Invoke(hit->gameObject());
  }
}

}  // namespace brawl
