// Spawner: the battle controller. It fetches the opponent, spawns both teams, runs the countdown, counts the
// deaths the fighters signal, keeps the battle's outcome record and reports the result.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "protocol/records.h"
#include "battle/battle_outcome.h"
#include "battle/death_causes.h"
#include "battle/team.h"
#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/event.h"
#include "platform/core/object.h"
#include "platform/time/clock.h"
#include "platform/time/routine.h"

namespace brawl {

class CharacterProperty;
class FighterBase;
class GoogleAdMobController;
class Text;

class Spawner : public Component {
 public:
  using TransformList = std::vector<Ref<GameObject>>;

  std::vector<Ref<CharacterProperty>> Penyerang;
  std::vector<Ref<CharacterProperty>> Bertahan;
  int penyerangDie = 0;
  int bertahanDie = 0;
  Ref<GameObject> WinFrame;
  Ref<GameObject> LoseFrame;
  static Ref<Spawner>& instance(Engine& engine) { return engine.Instance<Spawner>(); }
  CardsBertahan cardBertahan;
  bool AttackDone = false;
  int _schoold_id = 0;
  int penyerang_id = 0;
  int bertahan_id = 0;
  Ref<GameObject> CounterPanel;
  Ref<Text> Counter;
  Ref<GameObject> wallBlocker;
  // Every attacker in spawn order, the player-controlled one included (shared with the battle camera).
  std::shared_ptr<TransformList> listPenyerang = std::make_shared<TransformList>();
  Ref<GoogleAdMobController> adsInMorvane;
  // Shown when the battle cannot be decided (no opponent record, no defenders or no attackers): its control
  // calls BackToMenu.
  Ref<GameObject> BackPanel;

  void Awake() override;
  void Start() override;

  Routine _GetBertahan();
  void StartSpawn();
  void SaveAttackFormation(const std::string& card, const std::string& pos);
  std::optional<std::string> GetAttackFormation(const std::string& card) const;

  Routine CounterTick();
  // One call per fighter death, by side (made by the controller itself as each death is signalled).
  void PenyerangMati();
  void BertahanMati();
  void ShowWinFrame();
  void ShowLoseFrame();
  Routine _SubmitResult(int result);
  void BackToMenu();
  // The player leaves an undecided battle: decided as lost, reported and shown as any loss is.
  void Forfeit();

  // Squad slot of each entry of listPenyerang, in the same order.
  const std::vector<int>& attackerSlots() const { return attackerSlots_; }
  bool spawned() const { return spawned_; }
  // The result report has completed (whether the server took it or not), and whether it did.
  bool resultSent() const { return resultSent_; }
  bool resultAccepted() const { return resultAccepted_; }
  // 1 won, 0 lost, -1 not yet shown.
  int shownResult() const { return shownResult_; }

  // The object name of a spawned fighter: "penyerang_card_<slot>" for an attacker, "bertahan_idchar_<character>"
  // for a defender.
  static std::string FighterName(Team side, int slot, int character);

  // The battle's outcome record, filled as deaths come in and decided by the first side wiped out.
  const BattleOutcome& outcome() const { return outcome_; }
  // Raised for every death counted (after it is in the record), and once when the outcome is decided.
  Event<const FighterDeath&> onDeath;
  // Raised once both teams stand on the field, before the countdown starts.
  Event<> onSpawned;
  Event<const BattleOutcome&> onDecided;
  // The player-controlled attacker while it is on the field; null when the squad has none or it is gone.
  GameObject* playerFighter() const;
  // Fixed steps since the teams were spawned (0 before).
  std::int64_t stepsSinceSpawn() const;
  // Seconds since the teams were spawned (0 before); the fight's own clock runs from outcome().fightStart.
  double sinceSpawn() const;

 private:
  void ShowWayBack();
  // Places the attacker of a squad slot and records it; null (and nothing left behind) when the template has no
  // fighter.
  // The player-controlled attacker when Fighter is PlayerProperty, an AI one from "Character/Card<card>" otherwise.
  template <class Fighter>
  Fighter* SpawnAttacker(int slot, int card, const glm::vec3& at);
  // The end of the battle, once one side is wiped out: celebration, crowd sound, result frame after 2 s.
  void FinishBattle(Outcome outcome, const std::string& countLine);
  void ShowResultFrame(Outcome outcome);
  // A death signalled by a fighter: into the record, then counted by side.
  void OnFighterDied(FighterBase& fighter, const melee::Damage& blow);
  // Who a spawned fighter is, for the record of its death.
  void Enlist(GameObject& fighter, int slot, int character, bool playerControlled);
  struct Enlisted {
    Ref<GameObject> object;
    int slot, character;
    bool playerControlled;
  };
  std::vector<Enlisted> roster_;
  DeathCauses causes_;
  BattleOutcome outcome_;
  Micros spawnMicros_ = -1;
  std::vector<int> attackerSlots_;
  bool spawned_ = false;
  bool resultSent_ = false;
  bool resultAccepted_ = false;
  int shownResult_ = -1;
};

}  // namespace brawl
