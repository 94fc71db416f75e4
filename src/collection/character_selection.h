// The squad screen: the six slot pictures, the card chooser, and the formation markers with their save.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/object.h"
#include "platform/time/routine.h"
#include "platform/ui/widgets.h"

namespace brawl {

class CharacterSelection : public Component {
 public:
  // The formation markers, marker i for squad slot i.
  std::vector<Ref<RectTransform>> characters;
  // card0..card5 show slots 0..5; card6 is a spare picture of the layout.
  Ref<Image> card0, card1, card2, card3, card4, card5, card6;
  int SelectedCard1 = 0, SelectedCard2 = 0, SelectedCard3 = 0, SelectedCard4 = 0, SelectedCard5 = 0, SelectedCard6 = 0;
  Ref<GameObject> cardSelection;  // the chooser panel
  static Ref<CharacterSelection>& instance(Engine& engine) { return engine.Instance<CharacterSelection>(); }
  int selectedCard = 0;  // the slot the chooser fills

  void Awake() override;
  void Start() override;
  void OnEnable() override;

  // Slot pictures from the squad, then a fresh character list.
  void LoadCardIcon();
  void SelectCard(int indexCard);
  void SelectCharacterForCard(int indexChar);
  void HidecardSelection();
  // Writes every marker's place as the saved formation.
  void SavePosition();

  // The picture of slot 0..5 (null for any other index).
  Image* SlotPicture(int slot) const;

 private:
  void RestoreMarkers();
  bool started_ = false;
};

}  // namespace brawl
