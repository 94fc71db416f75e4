// BattleEvents: what the battle's pieces signal up to whoever keeps count (one per engine, reached as a service),
// and HazardKind, the mark a hazard's object carries so that a death it dealt is put down to it.
#pragma once

#include "battle/battle_outcome.h"
#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/melee/melee.h"

namespace brawl {

class FighterBase;

struct BattleEvents {
  // A fighter with a side has died, once per fighter, with the blow that did it.
  Event<FighterBase&, const melee::Damage&> fighterDied;
  // A knock-back (a bomb's) pushed a body.
  Event<GameObject&> bodyPushed;
};

// Set by the layout on a hazard's object (a truck, the deadly ground): a blow whose sender carries it is that
// hazard's doing.
class HazardKind : public Component {
 public:
  DeathCause cause = DeathCause::Fight;
};

}  // namespace brawl
