// CharacterDatabase: the character catalog, the player's per-character stats and the upgrade purchase.
#pragma once

#include <optional>
#include <vector>

#include "protocol/records.h"
#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/event.h"
#include "platform/core/object.h"
#include "platform/time/routine.h"

namespace brawl {

class CharacterDatabase : public Component {
 public:
  static constexpr int kUpgradePrice = 100;

  static Ref<CharacterDatabase>& instance(Engine& engine) { return engine.Instance<CharacterDatabase>(); }

  std::optional<std::vector<Character>> characters;
  std::optional<std::vector<CharacterStatus>> characterAdditionalStats;
  bool DB_LOADED = false;
  bool DB_LOADED_STAT = false;
  // After each upgrade request: the character, and whether the server took the upgrade.
  Event<int, bool> upgradeFinished;

  // The six characters used when the server's catalog cannot be had, in the Items form of a reply.
  static const char* BuiltInCatalogJson();

  void Awake() override;
  void Start() override;

  const std::optional<std::vector<Character>>& GetCharacters() const { return characters; }
  // Throws std::runtime_error while the catalog is absent or empty.
  const Character& GetCharacterDefaultById(int idchar) const;
  // No record when the player has no stats for the character; throws std::runtime_error before any stats arrived.
  std::optional<CharacterStatus> GetCharacterAddtionalStat(int character_id) const;
  void UpgradeCharacter(int character_id);

  Routine GetRequest();
  Routine GetAdditionalStat();
  Routine _UpgradeCharacter(int character_id);

  // A load that failed is tried again every few seconds ("Upgrades: offline — retrying") until the server
  // answers; Reload asks again at once (the upgrade screen does when it opens). What loaded before stays.
  void Reload();
  bool offline() const { return statsOffline_; }
  static constexpr const char* kWhat = "Upgrades";

 private:
  void Failed(bool& flag, Routine (CharacterDatabase::*load)());
  bool statsOffline_ = false;
  bool catalogFromServer_ = false;
  int loadsInFlight_ = 0;
};

}  // namespace brawl
