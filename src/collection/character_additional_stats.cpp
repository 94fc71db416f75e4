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

void CharacterAdditionalStats::Start() {
  started_ = true;
  StartCoroutine(LoadCharacters());
}

void CharacterAdditionalStats::OnEnable() {
  // Opened again: the player's stats are fetched afresh.
  if (!started_) return;
  if (CharacterDatabase* db = CharacterDatabase::instance(engine()).get()) db->Reload();
  StartCoroutine(LoadCharacters());
}

Routine CharacterAdditionalStats::LoadCharacters() {
  int howlongwait = 0;
  auto db = [this] { return CharacterDatabase::instance(engine()).get(); };
  // The name and picture come from the catalog (the built-in one while the server's cannot be had).
  while ((!db() || !db()->DB_LOADED) && howlongwait < kMaxWaits) {
    ++howlongwait;
    co_await WaitForSeconds{1};
  }
  if (db() && db()->characters && !db()->characters->empty()) {
    const Character& c = db()->GetCharacterDefaultById(character_id);
    if (Text* name = charnameInfo.get()) name->text = c.name;
    if (Image* icon = iconChar.get()) icon->SetSprite("CharIcon/" + c.ResourceName);
  } else {
    Log::Info("Error LoadCharacters addtional stat");
  }
  // The attack line waits for the player's stats for as long as they are being fetched again.
  while (db() && !db()->characterAdditionalStats && (howlongwait < kMaxWaits || db()->offline())) {
    ++howlongwait;
    co_await WaitForSeconds{1};
  }
  if (!db() || !db()->characterAdditionalStats) {
    Log::Info("Error LoadCharacters addtional stat");
    co_return;
  }
  if (Text* attack = AttackStatInfo.get()) attack->text = AttackLine(db()->GetCharacterAddtionalStat(character_id));
}

bool CharacterAdditionalStats::affordable() {
  GameManager* gm = GameManager::instance(engine()).get();
  return gm && gm->GetCurrentPlayerCoin() >= CharacterDatabase::kUpgradePrice;
}

void CharacterAdditionalStats::Update() { ShowButtonState(); }

// Out of reach while a request is out; greyed (yet pressable, so a press can say why) below the price.
void CharacterAdditionalStats::ShowButtonState() {
  Button* button = upgradeButton.get();
  if (!button) return;
  if (!ownColour_) ownColour_ = button->colors.normal;
  button->interactable = !upgradeInFlight();
  const bool canPay = affordable();
  button->colors.normal = canPay ? *ownColour_ : button->colors.disabled;
  button->colors.highlighted = canPay ? ColorBlock{}.highlighted : button->colors.disabled;
}

void CharacterAdditionalStats::UpgradeCharacter() {
  // A second press before the answer (two in one frame, a double click) buys nothing more.
  if (upgradeInFlight()) return;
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
    ShowButtonState();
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
  ShowButtonState();
  if (ok) return;
  CharacterDatabase* db = CharacterDatabase::instance(engine()).get();
  if (db && db->characterAdditionalStats)
    if (Text* attack = AttackStatInfo.get()) attack->text = AttackLine(db->GetCharacterAddtionalStat(character_id));
  if (GameManager* gm = GameManager::instance(engine()).get()) gm->DisplayMessage(kUpgradeFailed);
}

}  // namespace brawl
