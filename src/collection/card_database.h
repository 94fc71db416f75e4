// CardDatabase: the player's six squad slots, their preference copy under "card_0".."card_5" and the server copy.
#pragma once

#include <array>
#include <optional>

#include "protocol/records.h"
#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/object.h"
#include "platform/time/routine.h"

namespace brawl {

class CardDatabase : public Component {
 public:
  // Where the latest squad submission stands.
  enum class State { Idle, Waiting, Error, Saved };

  int id = 0;
  int player_id = 0;
  bool joinedGang = true;
  std::optional<Cards> cards;
  static Ref<CardDatabase>& instance(Engine& engine) { return engine.Instance<CardDatabase>(); }
  bool DB_LOADED = false;

  void Awake() override;
  void Start() override;

  // Slot values of the loaded squad; each throws std::runtime_error before any squad record exists.
  std::optional<int> GetCard0() const;
  std::optional<int> GetCard1() const { return Slot(1); }
  std::optional<int> GetCard2() const { return Slot(2); }
  std::optional<int> GetCard3() const { return Slot(3); }
  std::optional<int> GetCard4() const { return Slot(4); }
  std::optional<int> GetCard5() const { return Slot(5); }
  // Local changes only: the slot and its preference key.
  void SetCard0(int character_id) { SetSlot(0, character_id); }
  void SetCard1(int character_id) { SetSlot(1, character_id); }
  void SetCard2(int character_id) { SetSlot(2, character_id); }
  void SetCard3(int character_id) { SetSlot(3, character_id); }
  void SetCard4(int character_id) { SetSlot(4, character_id); }
  void SetCard5(int character_id) { SetSlot(5, character_id); }

  void SetCard(int card, int character_id);
  void SubmitToDB();
  void GetFromDB();
  bool IsCharacterInUse(int charID) const;

  State state() const { return state_; }
  // The squad could not be loaded and is being asked for again every few seconds ("Squad: offline —
  // retrying"); the slots shown meanwhile are the preference copy, the squad this device last knew.
  bool offline() const { return offline_; }
  static constexpr const char* kWhat = "Squad";
  // The submission that last failed (empty when none has).
  const std::string& failedRequest() const { return failedRequest_; }

  Routine _getFromDB();
  Routine _submitToDB(std::optional<int> card0, std::optional<int> card1, std::optional<int> card2,
                      std::optional<int> card3, std::optional<int> card4, std::optional<int> card5);

 private:
  std::optional<int> Slot(int n) const;
  State state_ = State::Idle;
  std::string failedRequest_;
  bool offline_ = false;
  bool loading_ = false;
  void SetSlot(int n, int character_id);
};

}  // namespace brawl
