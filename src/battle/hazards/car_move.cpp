// Truck driving, its one hit and its removal after 30 seconds.
#include "battle/hazards/car_move.h"

#include "battle/hazards/truck_audio_player.h"
#include "platform/core/engine.h"
#include "platform/melee/melee.h"
#include "platform/physics/physics.h"

namespace brawl {

// Drives a truck forward until it hits a fighter. Start fetches the body and sounds and schedules
// the removal, DelayedStart sets start after one second, and Update renews the velocity each frame
// while start holds. OnCollisionEnter clears start and latches alreadystop, so later contacts are
// ignored.
void carMove::Start() {
  m_Rigidbody = Ref<Rigidbody>(gameObject().GetComponent<Rigidbody>());
  audio = Ref<TruckAudioPlayer>(gameObject().GetComponent<TruckAudioPlayer>());
  m_Speed = 15.0f;
  StartCoroutine(DelayedStart());
  if (audio) audio->PlayEngine();
  Invoke([this] { DestroyMe(); }, 30.0, "DestroyMe");
}

Routine carMove::DelayedStart() {
  co_await WaitForSeconds{1};
  start = true;
  co_await WaitForSeconds{10.2};
}

void carMove::Update() {
  if (audio) audio->PlayEngine();
  // At 15 units per second from second 1 until removal at second 30, an unhindered truck covers
  // about 435 units.
  if (start && m_Rigidbody) m_Rigidbody->SetVelocity(transform().forward() * m_Speed);
}

void carMove::OnCollisionEnter(const Collision& collision) {
  if (alreadystop) return;
  GameObject& other = collision.gameObject();
  // Contacts with other tags do not use up the truck's one hit; a tagged object does, even if no
  // ragdoll is found on it or its parents.
  if (!other.CompareTag("Enemy") && !other.CompareTag("Player")) return;
  if (auto* ragdoll = other.GetComponentInParent<melee::Ragdoll>()) {
    melee::Damage hit(1000);
    hit.activeRagdoll = true;
    ragdoll->ActivateRagdoll(hit);
  }
  start = false;
  alreadystop = true;
  // The truck's own collider is always in range, so the horn sounds at least once.
  const auto near = Physics::OverlapSphere(engine(), transform().position(), 200.0f);
  for (std::size_t i = 0; i < near.size(); ++i)
    if (audio) audio->PlayHorn();
  if (auto* damage = gameObject().GetComponent<melee::ObjectDamage>()) Destroy(*damage);
}

void carMove::DestroyMe() { Destroy(gameObject()); }

}  // namespace brawl
