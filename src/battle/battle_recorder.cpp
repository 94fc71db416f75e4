// Recording a battle's replay.
#include "battle/battle_recorder.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "battle/battle_seed.h"
#include "battle/spawner.h"
#include "collection/character_database.h"
#include "formation/attack_formation.h"
#include "formation/move_objects.h"
#include "gateway/replay_uploads.h"
#include "platform/core/engine.h"
#include "platform/input/pointer_input.h"
#include "platform/log/log.h"
#include "platform/store/player_prefs.h"
#include "protocol/json_writer.h"

namespace brawl {

#ifndef BRAWL_BUILD_ID
#define BRAWL_BUILD_ID "dev"
#endif

const char* GameBuild() { return BRAWL_BUILD_ID; }

// A folder that cannot be created is not reported here; it shows up as a failed write below.
std::optional<std::filesystem::path> ReplayShelf::Put(const std::string& text, const std::string& name) const {
  std::error_code ec;
  const std::filesystem::path folder = dir / "replays";
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path file = folder / name;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing brings a write error out before the file counts as kept. Returning here also skips
    // the pruning, so a failed write costs no older replay.
    if (!out.flush()) return std::nullopt;
  }
  // Oldest first by name (names start with the time), past the limit they go.
  std::vector<std::filesystem::path> all;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_regular_file() && e.path().extension() == ".json") all.push_back(e.path());
  // Sorting as text matches sorting by time only while the leading time stamps have the same
  // number of digits.
  std::sort(all.begin(), all.end());
  // With keep = 50 and 52 files, i = 0 and i = 1 are removed and the loop stops at 50 left. A keep
  // of zero or less turns pruning off.
  for (std::size_t i = 0; keep > 0 && all.size() - i > static_cast<std::size_t>(keep); ++i)
    std::filesystem::remove(all[i], ec);
  return file;
}

namespace {
std::string Side(Team t) { return t == Team::Bertahan ? "defend" : "attack"; }

// Each key takes the bit of its enum value, so reordering Key would change what masks in stored
// replays mean.
std::uint32_t KeyMask(const Keyboard& keys) {
  std::uint32_t m = keys.attached ? protocol::kKeyboardAttached : 0;
  for (int k = 0; k < static_cast<int>(Key::Count); ++k)
    if (keys.IsDown(static_cast<Key>(k))) m |= 1u << k;
  return m;
}
}  // namespace

void BattleRecorder::Awake() {
  Spawner* spawner = Spawner::instance(engine()).get();
  // The spawner must have claimed its instance before this runs; without it no listener is added
  // and nothing is recorded.
  if (!spawner) return;
  spawner_ = Ref<Spawner>(spawner);
  spawner->onSpawned.AddListener(gameObject(), [this, spawner] { Begin(*spawner); });
  spawner->onDecided.AddListener(gameObject(), [this, spawner](const BattleOutcome&) { Finish(*spawner); });
}

// Copies everything the battle starts from at the moment of the spawn, so later changes to the
// preferences or the catalog do not reach the replay.
void BattleRecorder::Begin(Spawner& spawner) {
  Engine& e = engine();
  PlayerPrefs prefs(e);
  protocol::Replay& r = replay_;
  r.build = GameBuild();
  if (auto* series = e.FindService<BattleSeries>()) {
    r.runSeed = series->runSeed;
    r.battleNumber = series->started;
  }
  const GameManager* gm = GameManager::instance(e).get();
  r.mode = gm && gm->GetGameMode() == keys::kModeSchool ? keys::kModeSchool : keys::kModeRandom;
  r.attackerId = spawner.penyerang_id;
  r.defenderId = spawner.bertahan_id;
  r.schoolId = spawner._schoold_id;
  const bool custom = prefs.GetInt(keys::kCustomPos, 0) == 1;
  for (int i = 0; i < 6; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    // 0 marks an empty slot; the upgrades loop below skips it.
    r.squad[slot] = prefs.HasKey(keys::Card(i)) ? prefs.GetInt(keys::Card(i)) : 0;
    r.attackFormation[slot] = attack_formation::Stored(e, std::to_string(i)).value_or("");
    if (custom && prefs.HasKey(keys::CharPosition(i))) r.customPositions[slot] = prefs.GetString(keys::CharPosition(i));
  }
  // The weapon damage each attacker got from the player's upgrades.
  if (const CharacterDatabase* catalog = CharacterDatabase::instance(e).get();
      catalog && catalog->characterAdditionalStats)
    for (int c : r.squad)
      if (c != 0)
        if (auto stat = catalog->GetCharacterAddtionalStat(c);
            stat && std::none_of(r.upgrades.begin(), r.upgrades.end(), [c](auto& u) { return u.first == c; }))
          r.upgrades.emplace_back(c, stat->defaultHitValue);
  // The opponent's record, written back as the server writes it (its rows as Items-form text inside).
  CardsBertahan opponent = spawner.cardBertahan;
  // The rows go in as text first, because the next line serialises the whole record with that
  // field in it. Both work on a local copy, so the spawner's record stays as it was.
  opponent.character_status = protocol::Dump(protocol::Items(opponent.characters_additional));
  r.opponent = protocol::Dump(protocol::ToJson(opponent));
  r.keyboard = e.Service<Keyboard>().attached;
  // Each drag of the countdown, at the step it moved its attacker.
  for (std::size_t n = 0; n < spawner.listPenyerang->size(); ++n) {
    GameObject* o = (*spawner.listPenyerang)[n].get();
    auto* drag = o ? o->GetComponent<MoveObjects>() : nullptr;
    if (!drag) continue;
    // The slot is looked up by list index, so attackerSlots must run in the same order as
    // listPenyerang.
    const int slot = spawner.attackerSlots()[n];
    drag->onDragged.AddListener(gameObject(), [this, slot, &spawner](const glm::vec3& at) {
      // Drags after the outcome are ignored, since Finish clears recording_.
      if (recording_) replay_.drags.push_back({spawner.stepsSinceSpawn(), slot, at.x, at.y, at.z});
    });
  }
  // Set last, so keys and drags are taken only once the starting state is complete.
  recording_ = true;
}

void BattleRecorder::FixedUpdate() {
  // From the first step after the spawn's frame: the keys of step n are the n-th entry.
  const Spawner* spawner = spawner_.get();
  // Steps before the first are skipped; adding an entry for them would shift each later key mask
  // by one step.
  if (recording_ && spawner && spawner->stepsSinceSpawn() >= 1)
    protocol::AppendKeys(replay_.keys, KeyMask(engine().Service<Keyboard>()));
}

void BattleRecorder::Finish(Spawner& spawner) {
  // Runs once per recorder, and does nothing when the decision comes without a Begin before it.
  if (!recording_ || finished_) return;
  recording_ = false;
  finished_ = true;
  const BattleOutcome& o = spawner.outcome();
  protocol::Replay& r = replay_;
  // Stored as the enum's number, with -1 for no outcome.
  r.result = o.outcome ? static_cast<int>(*o.outcome) : -1;
  r.forfeited = o.forfeited;
  r.steps = spawner.stepsSinceSpawn();
  if (o.forfeited) r.forfeitStep = r.steps;
  for (const FighterDeath& d : o.deaths)
    r.deaths.push_back({Side(d.side), d.slot, d.character, DeathCauseName(d.cause), d.step});
  // Without a shelf the replay stays in memory: finished() is true while kept() is empty.
  if (const ReplayShelf* shelf = engine().FindService<ReplayShelf>()) {
    // Milliseconds since the epoch come first because Put drops the oldest files by name; the
    // battle number follows.
    const std::string name = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count()) +
                             "-" + std::to_string(r.battleNumber) + ".json";
    kept_ = shelf->Put(protocol::WriteReplay(r), name);
    if (kept_) {
      Log::Info("replay kept in " + kept_->string());
      // It follows the battle's result to the server once that has settled.
      replay_uploads::Recorded(engine(), *kept_, r.attackerId, r.defenderId, r.result);
    } else
      Log::Error("the replay could not be written to " + shelf->dir.string());
  }
}

}  // namespace brawl
