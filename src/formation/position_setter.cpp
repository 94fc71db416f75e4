// PositionSetter singleton claim.
#include "formation/position_setter.h"

namespace brawl {

void PositionSetter::Awake() {
  if (!instance) instance = self<PositionSetter>();
}

}  // namespace brawl
