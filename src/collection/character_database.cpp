// Catalog and stats loads, lookups and upgrades of the character catalog.
#include "collection/character_database.h"

#include <stdexcept>
#include <utility>
#include <string>

#include "account/game_manager.h"
#include "account/offline.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
#include "collection/audio_helper.h"
#include "platform/core/engine.h"
#include "platform/log/log.h"

namespace brawl {
namespace {

// Loads the character catalog and the player's per-character stats in coroutines, answers lookups
// on both, and carries out the upgrade purchase. Start launches the two loads and Reload can
// launch them again; the shared count loadsInFlight_ stops Reload and the timed retry from
// starting over a load that is still waiting. A failed catalog request falls back to the built-in
// JSON only when no catalog is held, while a failed stats request keeps the old rows and may
// schedule a retry through Failed. A successful upgrade replaces the stats with the rows of the
// reply before it announces the result.
std::vector<Character> BuiltInCatalog() {
  return JsonHelper::FromJson<Character>(CharacterDatabase::BuiltInCatalogJson());
}

}  // namespace

// A string literal, so the pointer stays valid for the whole run and nobody frees it. The first
// record matters beyond the fallback: GetCharacterDefaultById hands it out for unknown ids.
const char* CharacterDatabase::BuiltInCatalogJson() {
  return R"({"Items":[
{"id":1,"name":"Bima","defaultMaxHealth":100,"defaultHitValue":10,"icon":"Card1","ResourceName":"Card1"},
{"id":2,"name":"Arjuna","defaultMaxHealth":100,"defaultHitValue":10,"icon":"Card2","ResourceName":"Card2"},
{"id":3,"name":"Srikandi","defaultMaxHealth":100,"defaultHitValue":10,"icon":"Card3","ResourceName":"Card3"},
{"id":4,"name":"Gatot","defaultMaxHealth":100,"defaultHitValue":10,"icon":"Card4","ResourceName":"Card4"},
{"id":5,"name":"Nakula","defaultMaxHealth":100,"defaultHitValue":10,"icon":"Card5","ResourceName":"Card5"},
{"id":6,"name":"Sadewa","defaultMaxHealth":100,"defaultHitValue":10,"icon":"Card6","ResourceName":"Card6"}]})";
}

void CharacterDatabase::Awake() {
  CharacterDatabase* current = instance(engine()).get();
  if (current == this) return;
  // The newest instance wins. Destroy takes the older one's whole game object, and the
  // destroyRequested check avoids asking for that twice.
  if (current && !current->destroyRequested()) engine().Destroy(current->gameObject());
  instance(engine()) = self<CharacterDatabase>();
  // The first catalog is kept as well as any replacement, so the battle can read the player's upgrades.
  engine().DontDestroyOnLoad(gameObject());
}

void CharacterDatabase::Start() {
  StartCoroutine(GetRequest());
  StartCoroutine(GetAdditionalStat());
}

// The reference points into characters, so it must not be kept across a catalog load: GetRequest
// replaces the vector.
const Character& CharacterDatabase::GetCharacterDefaultById(int idchar) const {
  // The empty check also guards the fallback below, since front() on an empty vector is undefined.
  if (!characters || characters->empty()) throw std::runtime_error("character catalog not loaded");
  for (const auto& c : *characters)
    if (c.id == idchar) return c;
  Log::Info("GetCharacterDefaultById not found . return default ");
  // With the built-in catalog, id 9 matches none of 1 to 6 and yields the record with id 1.
  return characters->front();
}

// Returns a copy, which stays usable after a later load or upgrade replaces the rows.
std::optional<CharacterStatus> CharacterDatabase::GetCharacterAddtionalStat(int character_id) const {
  if (!characterAdditionalStats) throw std::runtime_error("character stats not loaded");
  for (const auto& s : *characterAdditionalStats)
    if (s.character_id == character_id) return s;
  return std::nullopt;
}

// Both loads name their endpoint in the log; an HTTP error is not logged.
Routine CharacterDatabase::GetRequest() {
  ++loadsInFlight_;
  auto list = co_await ServerCall<std::vector<Character>>(*this, ServerApi::GetCharacters(engine()),
                                                          CallLine::Error("getcharacters: Error: {error}"))
                  .Received(CallLine::Info("getcharacters:\nReceived: {body}"))
                  .QuietOnHttpError();
  --loadsInFlight_;
  if (list) {
    characters = std::move(*list);
    catalogFromServer_ = true;
  } else if (!characters) {
    // catalogFromServer_ stays false here, so Reload asks the server for the catalog again.
    characters = BuiltInCatalog();
  }
  // Set after a failed request too: by now characters holds the server's list, an earlier one or
  // the built-in one.
  DB_LOADED = true;
}

Routine CharacterDatabase::GetAdditionalStat() {
  GameManager* gm = GameManager::instance(engine()).get();
  // Leaves before the count is raised, so it stays balanced when there is no player to ask for.
  if (!gm || gm->getPlayerId() == 0) co_return;
  ++loadsInFlight_;
  CallFailure failure;
  auto rows = co_await ServerCall<std::vector<CharacterStatus>>(
                  *this, ServerApi::GetCharactersAdditional(engine(), gm->getPlayerId()),
                  CallLine::Error("getcharactersaddtional: Error: {error}"))
                  .Received(CallLine::Info("getcharactersaddtional:\nReceived: {body}"))
                  .QuietOnHttpError()
                  .FailureInto(failure);
  --loadsInFlight_;
  // A 503 schedules a retry; a 404 ends here and the stats wait for the next Reload.
  if (!rows) {
    // The stats loaded before stay: a failed request takes nothing the player bought away. No answer, or
    // a server in trouble, is asked again.
    if (!failure.empty() && (failure.status == 0 || failure.status >= 500))
      Failed(statsOffline_, &CharacterDatabase::GetAdditionalStat);
    co_return;
  }
  characterAdditionalStats = std::move(*rows);
  DB_LOADED_STAT = true;
  // exchange clears the flag and tells whether it was set, so the notice is withdrawn only after a
  // failure had raised it.
  if (std::exchange(statsOffline_, false)) ClearOffline(engine(), kWhat);
}

void CharacterDatabase::Failed(bool& flag, Routine (CharacterDatabase::*load)()) {
  // Read before the flag is set: repeated failures each schedule a retry, but only the first shows
  // the notice.
  const bool first = !flag;
  flag = true;
  if (first) ShowOffline(engine(), kWhat);
  Invoke(
      [this, load] {
        // The count covers catalog and stats loads alike, so a retry that comes due while either
        // is waiting starts nothing.
        if (loadsInFlight_ == 0) StartCoroutine((this->*load)());
      },
      kOfflineRetrySeconds, "retry");
}

void CharacterDatabase::Reload() {
  if (loadsInFlight_ > 0) return;
  // Once the server's catalog has arrived it is not asked for again; the stats are fetched on each
  // Reload.
  if (!catalogFromServer_) StartCoroutine(GetRequest());
  StartCoroutine(GetAdditionalStat());
}

void CharacterDatabase::UpgradeCharacter(int character_id) {
  Log::Info("UpgradeCharacter");
  // Checked against the client's own balance: 99 coins are refused, 100 pass. A refusal sends no
  // request and does not raise upgradeFinished.
  if (GameManager::instance(engine())->GetCurrentPlayerCoin() < kUpgradePrice) {
    GameManager::instance(engine())->DisplayMessage("Not enough coin");
    if (AudioHelper::instance(engine())) AudioHelper::instance(engine())->PlayAudio("error");
    return;
  }
  StartCoroutine(_UpgradeCharacter(character_id));
}

// Not counted in loadsInFlight_, so a purchase in progress holds back neither Reload nor a retry.
Routine CharacterDatabase::_UpgradeCharacter(int character_id) {
  Log::Info("_UpgradeCharacter " + std::to_string(character_id));
  // An unreadable reply is no upgrade the client can show; the server's balance comes back with the next refresh.
  auto rows =
      co_await ServerCall<std::vector<CharacterStatus>>(
          *this,
          ServerApi::UpgradeCharacterAdditional(engine(), GameManager::instance(engine())->getPlayerId(), character_id),
          CallLine::Info("upgradecharactersaddtional error"))
          .Received(CallLine::Info("upgradecharactersaddtional done {body}"));
  if (!rows) {
    upgradeFinished.Invoke(character_id, false);
    co_return;
  }
  // Stats and coins change before the event fires, so a listener that reads them finds the new
  // values. On failure neither is touched.
  characterAdditionalStats = std::move(*rows);
  GameManager::instance(engine())->DeductPlayerCoin(kUpgradePrice);
  upgradeFinished.Invoke(character_id, true);
}

}  // namespace brawl
