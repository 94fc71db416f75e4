// ResultDetails: the lines a result panel shows under its title — the coins before and after (from the result
// answer), in school mode whether the school changed hands (asked of the server once the result is in), the
// battle's length and who fell last.
#pragma once

#include <optional>
#include <string>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/time/routine.h"
#include "platform/ui/widgets.h"

namespace brawl {

class ResultDetails : public Component {
 public:
  Ref<Text> coins;
  Ref<Text> school;
  Ref<Text> summary;
  // Shown while the result is kept on this device for want of an answer: sends it again now.
  Ref<GameObject> retry;

  void Awake() override;
  void LateUpdate() override;
  // The Retry control: the kept result goes to the server now.
  void Retry();

  // "Coins 300 → 400 (+100)" and the like, from the balance before the battle and the answer's (none yet: nullopt).
  static std::string CoinsLine(int before, std::optional<int> after, bool sent);

 private:
  Routine _CheckSchool(int schoolId, int attackerId, bool won);
  int coinsBefore_ = 0;
  bool schoolAsked_ = false;
  bool settledLater_ = false, retried_ = false;
  int pending_ = -1;            // results kept on the device, as last read (-1: not read yet)
  bool wasDelivering_ = false;  // a kept result went through after the panel showed
};

}  // namespace brawl
