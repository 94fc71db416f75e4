// GroundChecker: the deadly ground; fighters touching it are finished off, anything else is removed.
#pragma once

#include "platform/core/component.h"

namespace brawl {

class GroundChecker : public Component {
 public:
  void OnCollisionEnter(const Collision& collision) override;
};

}  // namespace brawl
