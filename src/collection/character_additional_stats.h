// CharacterAdditionalStats: one upgrade panel: a character's attack line, name and picture, and its upgrade.
#pragma once

#include <optional>
#include <string>

#include "protocol/records.h"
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
  Ref<GameObject> lines;      // shown once an upgrade has been asked for
  Ref<Button> upgradeButton;  // the paid control: held while its request is out, greyed below the price

  // True while an upgrade request of this panel has not been answered.
  bool upgradeInFlight() const { return pendingUpgrades_ > 0; }
  // True when the coin mirror reaches the upgrade's price.
  bool affordable();

  void Start() override;
  void OnEnable() override;
  void Update() override;
  Routine LoadCharacters();
  void UpgradeCharacter();

  // The attack line for a stats record, or for none.
  static std::string AttackLine(const std::optional<CharacterStatus>& stat);
  static std::string AttackLineAfterUpgrade(const std::optional<CharacterStatus>& stat);

 private:
  void UpgradeFinished(int character, bool ok);
  void ShowButtonState();
  std::optional<glm::vec4> ownColour_;  // the control's own colour, put back once it is affordable again
  int pendingUpgrades_ = 0;
  bool listening_ = false;
  bool started_ = false;
};

}  // namespace brawl
