// What a result panel says beside its title.
#include "battle/result_details.h"

#include <vector>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
#include "battle/battle_hud.h"
#include "battle/spawner.h"
#include "collection/character_database.h"
#include "platform/core/engine.h"
#include "platform/store/player_prefs.h"

namespace brawl {
namespace {
// Rebuilds a result panel's lines each frame from the spawner's battle record and the state of its
// report. The coin balance is captured in Awake, so the panel has to wake before the answer
// changes the stored balance; the later balance is read from that same preference once the result
// is accepted or a retried one has settled. In school mode a coroutine asks once who holds the
// school, after the report has ended.
const char* kArrow = " \xE2\x86\x92 ";  // →

// Zero counts as a gain and reads "+0"; a loss of 50 takes the typographic minus sign, not a
// hyphen.
std::string Signed(int n) { return (n >= 0 ? "+" : "\xE2\x88\x92") + std::to_string(n >= 0 ? n : -n); }

// "your Ayu (you)", "their Budi": the catalog's name of the character where it is known.
std::string FallenName(Engine& engine, const FighterDeath& d) {
  // Stands when there is no catalog or it holds no named entry for this id.
  std::string name = "Card " + std::to_string(d.character);
  if (const CharacterDatabase* catalog = CharacterDatabase::instance(engine).get(); catalog && catalog->characters)
    for (const Character& c : *catalog->characters)
      if (c.id == d.character && !c.name.empty()) name = c.name;
  std::string who = (d.side == Team::Bertahan ? "their " : "your ") + name;
  if (d.playerControlled) who += " (you)";
  return who;
}
}  // namespace

// A known later balance takes precedence over the sent flag: 300 and then 250 ends in a loss of 50
// whatever `sent` says.
std::string ResultDetails::CoinsLine(int before, std::optional<int> after, bool sent) {
  const std::string start = "Coins " + std::to_string(before);
  if (after) return start + kArrow + std::to_string(*after) + " (" + Signed(*after - before) + ")";
  if (!sent) return start + kArrow + "\xE2\x80\xA6 sending the result";
  return start + " \xE2\x80\x94 the server has not taken the result yet";
}

void ResultDetails::Awake() { coinsBefore_ = PlayerPrefs(engine()).GetInt(keys::kPlayerCoin, 0); }

void ResultDetails::LateUpdate() {
  const Spawner* spawner = Spawner::instance(engine()).get();
  if (!spawner) return;
  const BattleOutcome& record = spawner->outcome();
  GameManager* gm = GameManager::instance(engine()).get();
  // A result the server did not answer is kept on this device; Retry (or any later answer) sends it.
  // The device's outbox is read when the report ends and each time a delivery ends, not every frame.
  const bool delivering = gm && gm->deliveringResults();
  // The first read happens while pending_ is still -1; later ones need wasDelivering_ true and
  // delivering false, the frame in which a delivery ends.
  if (spawner->resultSent() && !spawner->resultAccepted() && gm && (pending_ < 0 || (wasDelivering_ && !delivering)))
    pending_ = gm->pendingResults();
  // Has to follow the test above, which compares this frame with the one before.
  wasDelivering_ = delivering;
  const bool kept = spawner->resultSent() && !spawner->resultAccepted() && gm && pending_ > 0;
  // Latches once a retry has emptied the outbox, since resultAccepted() speaks only for the first
  // delivery.
  if (spawner->resultSent() && !spawner->resultAccepted() && gm && !kept && !gm->deliveringResults() && retried_)
    settledLater_ = true;
  if (GameObject* r = retry.get()) {
    const bool show = kept && !gm->deliveringResults();
    if (r->activeSelf() != show) r->SetActive(show);
  }
  std::optional<int> after;
  if (spawner->resultAccepted() || settledLater_) after = PlayerPrefs(engine()).GetInt(keys::kPlayerCoin, 0);
  if (Text* t = coins.get()) {
    t->text = CoinsLine(coinsBefore_, after, spawner->resultSent());
    // Overrides CoinsLine, whose wording for a sent but unaccepted result does not say that it is
    // kept.
    if (kept) t->text = "Coins " + std::to_string(coinsBefore_) + " \xE2\x80\x94 the result is kept and will be sent";
  }
  if (Text* t = summary.get()) {
    // Leaves the countdown out: decided at 75 seconds with the fight starting at 10 gives 65. A
    // negative start counts as 0.
    std::string line = "Fight lasted " + BattleHud::ClockText(record.seconds - std::max(0.0, record.fightStart));
    if (const FighterDeath* last = record.decidingDeath())
      line += "  \xC2\xB7  last to fall: " + FallenName(engine(), *last);
    t->text = line;
  }
  const bool schoolMode = gm && gm->GetGameMode() == keys::kModeSchool;
  if (Text* t = school.get(); t && !schoolMode) t->text = "";
  if (schoolMode && !schoolAsked_ && spawner->resultSent() && record.decided()) {
    // Set before the coroutine starts, because LateUpdate comes back here every frame.
    schoolAsked_ = true;
    StartCoroutine(_CheckSchool(spawner->_schoold_id, spawner->penyerang_id, record.outcome == Outcome::Won));
  }
}

void ResultDetails::Retry() {
  if (GameManager* gm = GameManager::instance(engine()).get()) {
    // Lets LateUpdate treat an emptied outbox as this result having gone through.
    retried_ = true;
    gm->RetryPendingResults();
  }
}

Routine ResultDetails::_CheckSchool(int schoolId, int attackerId, bool won) {
  if (Text* t = school.get()) t->text = "School: checking who holds it now\xE2\x80\xA6";
  auto list = co_await ServerCall<std::vector<School>>(*this, ServerApi::GetSchools(engine()),
                                                       CallLine::Info("result panel: schools unavailable {url}"));
  // Fetched again after the wait, as the text may have gone while the request was under way.
  Text* t = school.get();
  if (!t) co_return;
  if (!list) {
    t->text = "School: the map will show who holds it";
    co_return;
  }
  for (const School& s : *list) {
    if (s.id != schoolId) continue;
    const std::string name = s.name.empty() ? "the school" : s.name;
    if (s.player_id == attackerId)
      t->text = won ? name + " is yours now" : name + " is still yours";
    else
      t->text = name + " stays with " + (s.player_name.empty() ? "its owner" : s.player_name) +
                (won ? " (its owner was shielded)" : "");
    co_return;
  }
  // Reached when the answer does not list this school.
  t->text = "School: the map will show who holds it";
}

}  // namespace brawl
