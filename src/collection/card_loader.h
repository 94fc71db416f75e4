// CardLoader: the chooser's list of character buttons, one per catalog character not yet in the squad.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/records.h"
#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/object.h"
#include "platform/time/routine.h"

namespace brawl {

class CardLoader : public Component {
 public:
  static constexpr float kButtonWidth = 200.0f;
  static constexpr float kButtonHeight = 250.0f;

  Ref<GameObject> ParentPanel;        // receives the buttons and arranges them
  std::vector<Character> characters;  // the catalog of the last build
  static Ref<CardLoader>& instance(Engine& engine) { return engine.Instance<CardLoader>(); }
  std::vector<Ref<GameObject>> children;  // the buttons of the last build

  void Awake() override;
  void Start() override;

  // Waits for the catalog, then rebuilds the list.
  Routine LoadCharacters();
  void ReInit();
  void DeleteChilder();
  void ButtonClicked(int charID);

  // The attack and health a fighter goes into battle with: the player's upgrade record where there is one,
  // the catalog's values otherwise.
  static std::string StatsLine(const Character& c, const std::optional<CharacterStatus>& upgrade);
};

// ChooseCharacter: keeps the slot the chooser is filling.
class ChooseCharacter : public Component {
 public:
  static Ref<ChooseCharacter>& instance(Engine& engine) { return engine.Instance<ChooseCharacter>(); }
  int selectedCard = 0;

  void Awake() override { instance(engine()) = self<ChooseCharacter>(); }
  void SetSelectedCard(int index) { selectedCard = index; }
};

}  // namespace brawl
