// What killed a fighter.
#include "battle/death_causes.h"

#include "battle/battle_events.h"
#include "platform/core/game_object.h"

namespace brawl {
namespace {
// Names the cause of a death from the blow's sender, then from remembered events. A missing
// sender, or one without a HazardKind, means the fight. Only deadly ground is traced further:
// Classify blames a recorded truck hit first, whatever its age, then a recent bomb push.
DeathCause SenderKind(const melee::Damage& blow) {
  const GameObject* s = blow.sender.get();
  const HazardKind* mark = s ? s->GetComponent<HazardKind>() : nullptr;
  return mark ? mark->cause : DeathCause::Fight;
}
}  // namespace

void DeathCauses::Hit(const GameObject& fighter, const melee::Damage& blow, double now) {
  if (SenderKind(blow) == DeathCause::Truck) truckHitAt_[&fighter] = now;
}

DeathCause DeathCauses::Classify(const GameObject& fighter, const melee::Damage& blow, double now) const {
  const DeathCause kind = SenderKind(blow);
  if (kind != DeathCause::Ground) return kind;
  if (truckHitAt_.count(&fighter)) return DeathCause::Truck;
  auto pushed = pushedAt_.find(&fighter);
  // A push at 10 s still takes the blame for a fall at 15 s, but not for one at 15.1 s.
  if (pushed != pushedAt_.end() && now - pushed->second <= kBombBlameSeconds) return DeathCause::Bomb;
  return DeathCause::Ground;
}

}  // namespace brawl
