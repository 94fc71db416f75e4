// Catalog and stats loads, lookups and upgrades of the character catalog.
#include "collection/character_database.h"

#include <stdexcept>
#include <string>

#include "account/game_manager.h"
#include "account/server_api.h"
#include "battle/audio_helper.h"
#include "platform/core/engine.h"
#include "platform/log/log.h"
#include "platform/net/web_request.h"

namespace brawl {
namespace {

// The last "/"-separated piece of a URL, which names the endpoint in the log.
std::string LastSegment(const std::string& url) {
  auto at = url.rfind('/');
  return at == std::string::npos ? url : url.substr(at + 1);
}

std::vector<Character> BuiltInCatalog() { return JsonHelper::FromJson<Character>(CharacterDatabase::BuiltInCatalogJson()); }

}  // namespace

const char* CharacterDatabase::BuiltInCatalogJson() {
  return R"({"Items":[
{"id":1,"name":"Raka","defaultMaxHealth":100,"defaultHitValue":10,"icon":"Card1","ResourceName":"Card1"},
{"id":2,"name":"Sari","defaultMaxHealth":100,"defaultHitValue":10,"icon":"Card2","ResourceName":"Card2"},
{"id":3,"name":"Bima","defaultMaxHealth":100,"defaultHitValue":10,"icon":"Card3","ResourceName":"Card3"},
{"id":4,"name":"Dewi","defaultMaxHealth":100,"defaultHitValue":10,"icon":"Card4","ResourceName":"Card4"},
{"id":5,"name":"Joko","defaultMaxHealth":100,"defaultHitValue":10,"icon":"Card5","ResourceName":"Card5"},
{"id":6,"name":"Putri","defaultMaxHealth":100,"defaultHitValue":10,"icon":"Card6","ResourceName":"Card6"}]})";
}

void CharacterDatabase::Awake() {
  CharacterDatabase* current = instance(engine()).get();
  if (current == this) return;
  if (current && !current->destroyRequested()) engine().Destroy(current->gameObject());
  instance(engine()) = self<CharacterDatabase>();
  // The first catalog is kept as well as any replacement, so the battle can read the player's upgrades.
  engine().DontDestroyOnLoad(gameObject());
}

void CharacterDatabase::Start() {
  StartCoroutine(GetRequest());
  StartCoroutine(GetAdditionalStat());
}

const Character& CharacterDatabase::GetCharacterDefaultById(int idchar) const {
  if (!characters || characters->empty()) throw std::runtime_error("character catalog not loaded");
  for (const auto& c : *characters)
    if (c.id == idchar) return c;
  Log::Info("GetCharacterDefaultById not found . return default ");
  return characters->front();
}

std::optional<CharacterStatus> CharacterDatabase::GetCharacterAddtionalStat(int character_id) const {
  if (!characterAdditionalStats) throw std::runtime_error("character stats not loaded");
  for (const auto& s : *characterAdditionalStats)
    if (s.character_id == character_id) return s;
  return std::nullopt;
}

Routine CharacterDatabase::GetRequest() {
  auto request = ServerApi::GetCharacters(engine());
  co_await request->Send(engine());
  const std::string segment = LastSegment(request->url());
  bool fallback = false;
  switch (request->result()) {
    case WebResult::Success:
      Log::Info(segment + ":\nReceived: " + request->text());
      try {
        characters = JsonHelper::FromJson<Character>(request->text());
      } catch (const std::exception& e) {
        Log::Error(segment + ": Error: " + e.what());
        fallback = true;
      }
      break;
    case WebResult::ProtocolError:
      fallback = true;
      break;
    default:
      Log::Error(segment + ": Error: " + request->error());
      fallback = true;
      break;
  }
  if (fallback) characters = BuiltInCatalog();
  DB_LOADED = true;
}

Routine CharacterDatabase::GetAdditionalStat() {
  auto request = ServerApi::GetCharactersAdditional(engine(), GameManager::instance(engine())->getPlayerId());
  co_await request->Send(engine());
  const std::string segment = LastSegment(request->url());
  switch (request->result()) {
    case WebResult::Success:
      Log::Info(segment + ":\nReceived: " + request->text());
      try {
        characterAdditionalStats = JsonHelper::FromJson<CharacterStatus>(request->text());
        DB_LOADED_STAT = true;
      } catch (const std::exception& e) {
        Log::Error(segment + ": Error: " + e.what());
      }
      break;
    case WebResult::ProtocolError:
      break;
    default:
      Log::Error(segment + ": Error: " + request->error());
      break;
  }
}

void CharacterDatabase::UpgradeCharacter(int character_id) {
  Log::Info("UpgradeCharacter");
  if (GameManager::instance(engine())->GetCurrentPlayerCoin() < kUpgradePrice) {
    GameManager::instance(engine())->DisplayMessage("Not enough coin");
    if (AudioHelper::instance(engine())) AudioHelper::instance(engine())->PlayAudio("error");
    return;
  }
  StartCoroutine(_UpgradeCharacter(character_id));
}

Routine CharacterDatabase::_UpgradeCharacter(int character_id) {
  Log::Info("_UpgradeCharacter " + std::to_string(character_id));
  auto request = ServerApi::UpgradeCharacterAdditional(engine(), GameManager::instance(engine())->getPlayerId(), character_id);
  co_await request->Send(engine());
  if (ServerApi::Failed(*request)) {
    Log::Info("upgradecharactersaddtional error");
    co_return;
  }
  Log::Info("upgradecharactersaddtional done " + request->text());
  try {
    characterAdditionalStats = JsonHelper::FromJson<CharacterStatus>(request->text());
  } catch (const std::exception&) {
    // An unreadable reply is no upgrade the client can show; the server's balance comes back with the next refresh.
    Log::Info("upgradecharactersaddtional error");
    co_return;
  }
  GameManager::instance(engine())->DeductPlayerCoin(kUpgradePrice);
}

}  // namespace brawl
