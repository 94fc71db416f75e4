// CharacterProperty team operations.
#include "battle/character_property.h"

#include "battle/bertahan.h"
#include "battle/penyerang.h"
#include "platform/core/engine.h"

namespace brawl {

namespace {
std::string ListText(const std::vector<std::string>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + list[i];
  return out + "]";
}
}  // namespace

void CharacterProperty::Awake() { Bind(true); }

void CharacterProperty::SetBecomePenyerang() {
  Penyerang side;
  if (melee::MeleeAIController* m = ControlMelee.get()) {
    m->SetDetectionTags(side.enemyTag);
    m->SetMeleeHitTags(side.enemyTag);
  }
  SetCharacterTag(side.myTag);
  if (Image* bar = HpBar.get()) bar->color = {0, 1, 0, 1};
  team = Team::Penyerang;
}

void CharacterProperty::SetBecomeBertahan() {
  Bertahan side;
  melee::MeleeAIController* m = ControlMelee.get();
  if (m) m->SetDetectionTags(side.enemyTag);
  engine().log().Info("SetBecomeBertahan " + ListText(side.enemyTag));
  if (m) m->SetMeleeHitTags(side.enemyTag);
  SetCharacterTag(side.myTag);
  if (Image* bar = HpBar.get()) bar->color = {1, 0, 1, 1};
  team = Team::Bertahan;
}

}  // namespace brawl
