// Squad load, submission, the preference copy of the slots and the in-use test.
#include "collection/card_database.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "account/game_manager.h"
#include "account/offline.h"
#include "account/pref_keys.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
#include "collection/character_selection.h"
#include "platform/core/engine.h"
#include "platform/log/log.h"
#include "platform/store/player_prefs.h"

namespace brawl {

// Keeps the six squad slots in step between the in-memory record, the preference keys and the
// server. A load overwrites the two local copies with the server's answer, while SetCard changes
// one slot locally and then sends all six. IsCharacterInUse reads only the preferences, so it
// works before any load, whereas Slot, SetSlot and SubmitToDB throw without a record. A successful
// load or submission ends with LoadCardIcon on the selection screen.
void CardDatabase::Awake() {
  CardDatabase* current = instance(engine()).get();
  if (current == this) return;
  // The newest instance wins: the earlier one's whole game object goes, unless its destruction was
  // already requested.
  if (current && !current->destroyRequested()) engine().Destroy(current->gameObject());
  instance(engine()) = self<CardDatabase>();
  engine().DontDestroyOnLoad(gameObject());
}

void CardDatabase::Start() {
  // With player id 0 no load starts here; the squad then comes from a later GetFromDB or SetCard.
  if (GameManager::instance(engine()) && GameManager::instance(engine())->getPlayerId() != 0)
    StartCoroutine(_getFromDB());
}

std::optional<int> CardDatabase::Slot(int n) const {
  if (!cards) throw std::runtime_error("squad not loaded");
  return CardSlot(*cards, n);
}

std::optional<int> CardDatabase::GetCard0() const {
  auto v = Slot(0);
  Log::Info("card_0 " + std::to_string(*v));
  return v;
}

void CardDatabase::SetSlot(int n, int character_id) {
  if (!cards) throw std::runtime_error("squad not loaded");
  CardSlot(*cards, n) = character_id;
  PlayerPrefs(engine()).SetInt(keys::Card(n), character_id);
}

void CardDatabase::SetCard(int card, int character_id) {
  // Written before the block below, which reads the preferences back: SetCard(2, 7) without a
  // record builds 0, 0, 7, 0, 0, 0 when no other key is set.
  PlayerPrefs(engine()).SetInt(keys::Card(card), character_id);
  if (!cards) {
    // No squad has loaded yet (right after a first sign-up): the preference copy is the squad we know,
    // so the record is built from it and all six slots go to the server.
    Cards fromPrefs;
    fromPrefs.player_id = GameManager::instance(engine()) ? GameManager::instance(engine())->getPlayerId() : 0;
    for (int n = 0; n < 6; ++n) CardSlot(fromPrefs, n) = PlayerPrefs(engine()).GetInt(keys::Card(n), 0);
    cards = fromPrefs;
  }
  if (card >= 0 && card <= 5) CardSlot(*cards, card) = character_id;
  SubmitToDB();
}

void CardDatabase::SubmitToDB() {
  Log::Info("SubmitToDB");
  if (!cards) throw std::runtime_error("squad not loaded");
  const Cards& c = *cards;
  StartCoroutine(_submitToDB(c.card_0, c.card_1, c.card_2, c.card_3, c.card_4, c.card_5));
}

void CardDatabase::GetFromDB() {
  // A call made during a running load is dropped; the offline retry comes through here too.
  if (!loading_) StartCoroutine(_getFromDB());
}

bool CardDatabase::IsCharacterInUse(int charID) const {
  for (int i = 0; i < 6; ++i) {
    const std::string key = keys::Card(i);
    // A missing key reads as 0, so an id of 0 matches any unset slot.
    const int value = PlayerPrefs(engine()).GetInt(key, 0);
    Log::Info("characted " + key + " " + std::to_string(value));
    if (value == charID) {
      Log::Info("IsCharacterInUse cek " + std::to_string(charID) + " in used " + std::to_string(i));
      return true;
    }
  }
  Log::Info("IsCharacterInUse cek " + std::to_string(charID) + " not in used ");
  return false;
}

Routine CardDatabase::_getFromDB() {
  // An unreadable squad is treated like a failed load: what the player had stays.
  loading_ = true;
  CallFailure failure;
  auto loaded =
      co_await ServerCall<Cards>(*this, ServerApi::GetCards(engine(), GameManager::instance(engine())->getPlayerId()),
                                 CallLine::Info("_getFromDB network error {url}"))
          .FailureInto(failure);
  // Cleared before the early return below, otherwise GetFromDB would drop every later retry.
  loading_ = false;
  if (!loaded) {
    // No answer, or a server in trouble: asked again a little later, the squad last known staying on screen.
    if (!failure.empty() && (failure.status == 0 || failure.status >= 500)) {
      // The exchange yields the old flag, so repeated failures announce the offline state only
      // once.
      if (!std::exchange(offline_, true)) ShowOffline(engine(), kWhat);
      Invoke([this] { GetFromDB(); }, kOfflineRetrySeconds, "GetFromDB");
      if (CharacterSelection* screen = CharacterSelection::instance(engine()).get()) screen->LoadCardIcon();
    }
    // Other failures, such as a 404, end here without scheduling a retry.
    co_return;
  }
  if (std::exchange(offline_, false)) ClearOffline(engine(), kWhat);
  // Must precede the setters below, since SetSlot throws without a record.
  cards = *loaded;
  Log::Info("CardDatabase initalized " + std::to_string(cards->player_id));
  DB_LOADED = true;
  // These calls refresh the preference copy that IsCharacterInUse reads; SetCard would send the
  // squad straight back to the server.
  SetCard0(cards->card_0);
  SetCard1(cards->card_1);
  SetCard2(cards->card_2);
  SetCard3(cards->card_3);
  SetCard4(cards->card_4);
  SetCard5(cards->card_5);
  if (CharacterSelection* screen = CharacterSelection::instance(engine()).get()) screen->LoadCardIcon();
}

Routine CardDatabase::_submitToDB(std::optional<int> card0, std::optional<int> card1, std::optional<int> card2,
                                  std::optional<int> card3, std::optional<int> card4, std::optional<int> card5) {
  auto request = ServerApi::SubmitCards(engine(), {card0, card1, card2, card3, card4, card5},
                                        GameManager::instance(engine())->getPlayerId());
  // Logged before the request is moved into the call below.
  Log::Info("submit to db " + request->url());
  state_ = State::Waiting;
  auto answer = co_await ServerCall<std::string>(*this, std::move(request), CallLine::Info("{url} Error"))
                    .Received(CallLine::Info("Received: {body}"))
                    .FailedUrlInto(failedRequest_);
  state_ = answer ? State::Saved : State::Error;
  // A failed submission rolls nothing back: the record and preferences keep the new slots.
  if (!answer) co_return;
  if (CharacterSelection* screen = CharacterSelection::instance(engine()).get()) screen->LoadCardIcon();
}

}  // namespace brawl
