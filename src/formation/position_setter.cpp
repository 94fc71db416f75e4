// PositionSetter singleton claim.
#include "formation/position_setter.h"

namespace brawl {

void PositionSetter::Awake() {
  if (!instance(engine())) instance(engine()) = self<PositionSetter>();
}

}  // namespace brawl
