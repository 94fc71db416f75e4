// CharacterAdditionalStats: one upgrade panel: a character's attack line, name and picture, and its upgrade.
#pragma once

#include <optional>
#include <string>

#include "account/records.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/time/routine.h"
#include "platform/ui/widgets.h"

namespace brawl {

class CharacterAdditionalStats : public Component {
 public:
  static constexpr int kMaxWaits = 6;  // one-second waits for the player's stats
  static constexpr const char* kUpgradeFailed = "The upgrade did not go through";

  int character_id = 0;
  Ref<Text> AttackStatInfo;
  Ref<Text> charnameInfo;
  Ref<Image> iconChar;
  Ref<GameObject> lines;  // shown once an upgrade has been asked for

  void Start() override;
  void OnEnable() override;
  Routine LoadCharacters();
  void UpgradeCharacter();

  // The attack line for a stats record, or for none.
  static std::string AttackLine(const std::optional<CharacterStatus>& stat);
  static std::string AttackLineAfterUpgrade(const std::optional<CharacterStatus>& stat);

 private:
  void UpgradeFinished(int character, bool ok);
  int pendingUpgrades_ = 0;
  bool listening_ = false;
  bool started_ = false;
};

}  // namespace brawl
