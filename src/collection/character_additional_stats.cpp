// Upgrade panel: waits a few seconds for the player's stats, shows them, and buys an upgrade.
#include "collection/character_additional_stats.h"

#include "account/game_manager.h"
#include "collection/audio_helper.h"
#include "collection/character_database.h"
#include "platform/core/engine.h"
#include "platform/log/log.h"

namespace brawl {
namespace {

void Play(Engine& e, const char* sound) {
  if (AudioHelper* audio = AudioHelper::instance(e).get()) audio->PlayAudio(sound);
}

}  // namespace

std::string CharacterAdditionalStats::AttackLine(const std::optional<CharacterStatus>& stat) {
  return stat ? "+ " + std::to_string(stat->defaultHitValue) + "\n Attack" : "+ 20 \n Attack";
}

std::string CharacterAdditionalStats::AttackLineAfterUpgrade(const std::optional<CharacterStatus>& stat) {
  return stat ? "+ " + std::to_string(stat->defaultHitValue + 1) + "\n Attack" : "+ 21\n Attack";
}

void CharacterAdditionalStats::Start() { StartCoroutine(LoadCharacters()); }

Routine CharacterAdditionalStats::LoadCharacters() {
  int howlongwait = 0;
  auto statsLoaded = [this] {
    CharacterDatabase* db = CharacterDatabase::instance(engine()).get();
    return db && db->DB_LOADED_STAT;
  };
  while (!statsLoaded() && howlongwait < kMaxWaits) {
    ++howlongwait;
    co_await WaitForSeconds{1};
  }
  CharacterDatabase* db = CharacterDatabase::instance(engine()).get();
  if (!db || !db->characterAdditionalStats) {
    Log::Info("Error LoadCharacters addtional stat");
    co_return;
  }
  if (Text* attack = AttackStatInfo.get()) attack->text = AttackLine(db->GetCharacterAddtionalStat(character_id));
  if (!db->characters || db->characters->empty()) {
    Log::Info("Error LoadCharacters addtional stat");
    co_return;
  }
  const Character& c = db->GetCharacterDefaultById(character_id);
  if (Text* name = charnameInfo.get()) name->text = c.name;
  if (Image* icon = iconChar.get()) icon->SetSprite("CharIcon/" + c.ResourceName);
}

void CharacterAdditionalStats::UpgradeCharacter() {
  GameManager* gm = GameManager::instance(engine()).get();
  if (!gm) {
    Log::Error("UpgradeCharacter: no game manager");
    return;
  }
  if (gm->GetCurrentPlayerCoin() < CharacterDatabase::kUpgradePrice) {
    gm->DisplayMessage("Not enough coin");
    Play(engine(), "error");
    return;
  }
  Log::Info("UpgradeCharacter");
  if (CharacterDatabase* db = CharacterDatabase::instance(engine()).get()) {
    if (!listening_) {
      db->upgradeFinished.AddListener(*this, [this](int character, bool ok) { UpgradeFinished(character, ok); });
      listening_ = true;
    }
    ++pendingUpgrades_;
    db->UpgradeCharacter(character_id);
    // Shown at once; a refused upgrade puts the line back (UpgradeFinished).
    if (db->characterAdditionalStats)
      if (Text* attack = AttackStatInfo.get())
        attack->text = AttackLineAfterUpgrade(db->GetCharacterAddtionalStat(character_id));
  }
  if (GameObject* shown = lines.get()) shown->SetActive(true);
  Play(engine(), "reward");
}

void CharacterAdditionalStats::UpgradeFinished(int character, bool ok) {
  if (character != character_id || pendingUpgrades_ == 0) return;
  --pendingUpgrades_;
  if (ok) return;
  CharacterDatabase* db = CharacterDatabase::instance(engine()).get();
  if (db && db->characterAdditionalStats)
    if (Text* attack = AttackStatInfo.get()) attack->text = AttackLine(db->GetCharacterAddtionalStat(character_id));
  if (GameManager* gm = GameManager::instance(engine()).get()) gm->DisplayMessage(kUpgradeFailed);
}

}  // namespace brawl
