// Squad screen controller: slot pictures, the chooser, the formation preview and its save.
#include "collection/character_selection.h"

#include <string>

#include "account/pref_keys.h"
#include "collection/card_database.h"
#include "collection/card_loader.h"
#include "formation/formation_markers.h"
#include "formation/game_helper.h"
#include "platform/core/game_object.h"
#include "platform/log/log.h"
#include "platform/store/player_prefs.h"

namespace brawl {

// Runs the squad screen: it fills the slot pictures, drives the chooser panel, and restores and
// saves the formation markers. Choosing takes two steps that share selectedCard: SelectCard notes
// the slot and opens the panel, then SelectCharacterForCard puts the character into that slot and
// closes it. Start restores the markers and sets started_, which lets later openings fetch the
// squad again. The formation lives in the player preferences as one string per marker plus a flag
// that a custom formation exists.
void CharacterSelection::Awake() {
  if (!instance(engine())) instance(engine()) = self<CharacterSelection>();
}

void CharacterSelection::Start() {
  started_ = true;
  RestoreMarkers();
}

void CharacterSelection::OnEnable() {
  // Opened again: the squad is fetched afresh (the first opening is the squad store's own load).
  if (!started_) return;
  if (CardDatabase* squad = CardDatabase::instance(engine()).get()) squad->GetFromDB();
  LoadCardIcon();
}

Image* CharacterSelection::SlotPicture(int slot) const {
  const Ref<Image>* pictures[] = {&card0, &card1, &card2, &card3, &card4, &card5};
  // The range is checked before the array is read. The result is also null when the slot's picture
  // is not set, so callers test it.
  return slot >= 0 && slot < 6 ? pictures[slot]->get() : nullptr;
}

void CharacterSelection::LoadCardIcon() {
  // Before the squad has loaded the pictures stay as they are; the list is rebuilt either way.
  CardDatabase* squad = CardDatabase::instance(engine()).get();
  if (squad && !squad->cards && squad->offline()) {
    // Not loaded yet for want of the server: the squad this device last knew, never six empty slots.
    PlayerPrefs prefs(engine());
    for (int slot = 0; slot < 6; ++slot) {
      // 0 stands for no saved card and leaves the picture alone; a saved 3 shows CharIcon/card3.
      const int value = prefs.GetInt(keys::Card(slot), 0);
      if (Image* picture = SlotPicture(slot); picture && value != 0)
        picture->SetSprite("CharIcon/card" + std::to_string(value));
    }
  } else if (squad && squad->cards) {
    using Getter = std::optional<int> (CardDatabase::*)() const;
    // Entry i must read slot i, because the loop pairs each getter with the picture of the same
    // index.
    constexpr Getter kSlots[] = {&CardDatabase::GetCard0, &CardDatabase::GetCard1, &CardDatabase::GetCard2,
                                 &CardDatabase::GetCard3, &CardDatabase::GetCard4, &CardDatabase::GetCard5};
    for (int slot = 0; slot < 6; ++slot) {
      const std::optional<int> value = (squad->*kSlots[slot])();
      // The first slot without a value ends the loop, and the slots after it keep their present
      // pictures.
      if (!value) break;
      if (Image* picture = SlotPicture(slot)) picture->SetSprite("CharIcon/card" + std::to_string(*value));
    }
  }
  // Started on the loader, so the coroutine belongs to that component and not to this screen.
  if (CardLoader* loader = CardLoader::instance(engine()).get()) loader->StartCoroutine(loader->LoadCharacters());
}

void CharacterSelection::SelectCard(int indexCard) {
  selectedCard = indexCard;
  if (GameObject* panel = cardSelection.get()) panel->SetActive(true);
  // The chooser keeps its own copy of the slot, so both must be set together.
  if (ChooseCharacter* chooser = ChooseCharacter::instance(engine()).get()) chooser->selectedCard = indexCard;
}

void CharacterSelection::SelectCharacterForCard(int indexChar) {
  if (CardDatabase* squad = CardDatabase::instance(engine()).get())
    squad->SetCard(selectedCard, indexChar);
  else
    Log::Error("SelectCharacterForCard: no squad store");
  // The panel closes even when there was no squad store to take the choice.
  HidecardSelection();
}

void CharacterSelection::HidecardSelection() {
  if (GameObject* panel = cardSelection.get()) panel->SetActive(false);
}

void CharacterSelection::RestoreMarkers() {
  PlayerPrefs prefs(engine());
  // Without the flag the markers stay where the layout put them.
  if (!prefs.HasKey(keys::kCustomPos)) return;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const int slot = static_cast<int>(i);
    const std::string text = prefs.GetString(keys::CharPosition(slot));
    Log::Info(std::to_string(slot) + "custom -> " + text);
    glm::vec2 at = GameHelper::StringToVector2(text);
    // An x of exactly 0 is taken as a failed parse, and the marker goes to the slot's default
    // place.
    if (at.x == 0.0f) {
      Log::Info("failed parse the pos");
      at = GameHelper::StringToVector2(GameHelper::GetDefaultPos(slot));
    }
    if (RectTransform* marker = characters[i].get()) SetFormationPosition(*marker, at);
  }
}

void CharacterSelection::SavePosition() {
  PlayerPrefs prefs(engine());
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const int slot = static_cast<int>(i);
    // Set inside the loop, so a screen without markers never claims a saved formation.
    prefs.SetInt(keys::kCustomPos, 1);
    RectTransform* marker = characters[i].get();
    // A missing marker is written as the zero vector, so each index still gets an entry.
    const glm::vec2 at = marker ? FormationPosition(*marker) : glm::vec2(0.0f);
    Log::Info(std::to_string(slot) + " -> " + std::to_string(GameHelper::GetPercentageFromX(at.x)) + "  " +
              std::to_string(GameHelper::GetPercentageFromY(at.y)));
    prefs.SetString(keys::CharPosition(slot), GameHelper::Vector2ToString(at.x, at.y));
  }
}

}  // namespace brawl
