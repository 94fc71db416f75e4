// `brawl autoplay` past the main menu, until the battle's result has reached the server.
#include "app/autoplay_battle.h"

#include <cstdio>
#include <memory>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
#include "battle/character_property.h"
#include "battle/fighter.h"
#include "battle/player_property.h"
#include "battle/spawner.h"
#include "collection/card_database.h"
#include "content/battle/battle_scene.h"
#include "content/menu/random_attack_panel.h"
#include "map/character_selection_helper.h"
#include "platform/core/engine.h"
#include "platform/log/log.h"
#include "platform/net/http_client.h"
#include "platform/net/json_mapper.h"
#include "platform/net/web_request.h"
#include "platform/store/player_prefs.h"
#include "protocol/endpoints.h"

namespace brawl::app {
namespace {

// Character 4 is the player-controlled fighter, so the player takes part.
constexpr int kSquad[6] = {1, 2, 3, 4, 5, 6};

// Runs frames until done() holds, `maxFrames` frames have passed or the run's time is up.
template <class F>
bool PumpUntil(Engine& engine, F done, int maxFrames) {
  // The limit is held by reference, and done() is tested before each frame, so a condition that
  // already holds costs no frame. The last test after the loop lets a condition met by the final
  // frame still count, even when the time ran out during that frame.
  const RunLimit& limit = engine.Service<RunLimit>();
  for (int i = 0; i < maxFrames && !limit.passed(); ++i) {
    if (done()) return true;
    PumpFrame(engine);
  }
  return done();
}

void Stage(Engine& engine, std::string what) { engine.Service<RunLimit>().stage = std::move(what); }

// The reason for a step that did not finish: the time limit when that is what stopped it.
std::string Unfinished(Engine& engine, const std::string& what) {
  // The clock is read here, after the step has ended, so a step that ran out of frames just before
  // the limit may still be reported as timed out.
  const RunLimit& limit = engine.Service<RunLimit>();
  return limit.passed() ? limit.Why() : what;
}

}  // namespace

void RunLimit::Start(double limitSeconds) {
  seconds = limitSeconds;
  // The cast is needed because a duration in fractional seconds does not convert implicitly to the
  // clock's integer ticks. Until Start has run, end is the largest time point and passed() stays
  // false.
  end = std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limitSeconds));
}

std::string RunLimit::Why() const {
  char buf[32];
  // With %g a limit of 30.0 reads "30" and 2.5 reads "2.5"; std::to_string would give "30.000000".
  std::snprintf(buf, sizeof buf, "%g", seconds);
  return std::string("gave up after ") + buf + " s (--timeout) while " + stage;
}

std::string Printable(const std::string& text) { return EscapeControl(text); }

void PumpFrame(Engine& engine) {
  auto& http = engine.Service<HttpClient>();
  if (http.inFlight() > 0) http.Wait(2);
  engine.Tick();
}

bool FillSquadIfEmpty(Engine& engine, std::string& why) {
  CardDatabase* squad = CardDatabase::instance(engine).get();
  if (!squad) {
    why = "the menu has no squad store";
    return false;
  }
  // One filled slot is enough to leave the squad alone: stored values 0, 0, 3, 0, 0, 0 return true
  // here without a submission.
  for (int i = 0; i < 6; ++i)
    if (PlayerPrefs(engine).GetInt(keys::Card(i), 0) != 0) return true;
  // Frames run during the wait may destroy the store, so it is watched through a Ref. The raw
  // pointer is used again in the next round only after live has been found intact.
  Ref<CardDatabase> live(squad);
  Stage(engine, "submitting the squad");
  // One submission at a time: each carries the whole squad, and a late reply must not undo a newer one.
  for (int i = 0; i < 6; ++i) {
    // Slots count from 0 and characters from 1, so slot 3 receives character 4.
    squad->SetCard(i, kSquad[i]);
    const bool finished = PumpUntil(
        engine, [&] { return !live || live->state() != CardDatabase::State::Waiting; }, 50000);
    // The wait also ends when the store has gone, so a finished wait alone does not prove that
    // live can be read.
    if (!live || !finished) {
      why = Unfinished(engine, "the squad submission did not finish");
      return false;
    }
    if (live->state() == CardDatabase::State::Error) {
      why = "squad submission failed: " + live->failedRequest() + " Error";
      return false;
    }
  }
  return true;
}

bool PickRandomOpponent(Engine& engine, int& opponentId, std::string& why) {
  GameObject* holder = engine.Find(menu::kRandomAttackHelper);
  auto* helper = holder ? holder->GetComponent<CharacterSelectionHelper>() : nullptr;
  if (!helper) {
    why = "the menu has no random-attack control";
    return false;
  }
  Ref<CharacterSelectionHelper> live(helper);
  helper->AttackRandom();
  using State = CharacterSelectionHelper::State;
  Stage(engine, "waiting for the random-opponent answer");
  // A helper that disappears ends the wait too. That case passes this test and gets its own
  // message below.
  if (!PumpUntil(
          engine, [&] { return !live || live->state() != State::Waiting; }, 50000) &&
      live) {
    why = Unfinished(engine, "the random-opponent request did not finish");
    return false;
  }
  if (!live) {
    why = "the menu was left during the random-opponent request";
    return false;
  }
  // The wait is over and no frame has run since, so the state cannot be Waiting here; default
  // takes whatever other state is not listed.
  switch (live->state()) {
    case State::Shown:
      opponentId = live->opponentId();
      return true;
    case State::NotEnoughCoin:
      why = "not enough coins to attack (" + std::to_string(PlayerPrefs(engine).GetInt(keys::kPlayerCoin, 0)) + ")";
      return false;
    case State::NotFound:
      why = "the server found no opponent";
      return false;
    case State::Failed:
      why = "the random-opponent request failed: " + Printable(live->failure().Describe());
      return false;
    default:
      why = "the random-opponent request did not finish";
      return false;
  }
}

bool FightBattle(Engine& engine, BattleReport& report, double limitGameSeconds, std::string& why) {
  // Read before the scene runs, so that the report can set it against the balance after the
  // result.
  report.coinsBefore = PlayerPrefs(engine).GetInt(keys::kPlayerCoin, 0);
  report.opponentId = PlayerPrefs(engine).GetInt(keys::kLastSelectedSchoolPlayerId, 0);
  // A control that starts a battle (the map's attack, the random opponent's confirm) has loaded it already.
  if (engine.activeSceneIndex() != kBattleScene) {
    RegisterBattleScene(engine);
    engine.LoadScene(kBattleScene);
  }
  PumpFrame(engine);
  // The back panel showing while nothing has spawned ends the wait early and is treated as a
  // failed fetch.
  auto backShown = [&] {
    GameObject* back = engine.Find(battle::kBackPanel);
    return back && back->activeInHierarchy();
  };
  Spawner* spawner = nullptr;
  // Each check looks the spawner up again, so after the wait the pointer is the one found by the
  // last check, or null.
  PumpUntil(
      engine, [&] { return (spawner = Spawner::instance(engine).get()) && (spawner->spawned() || backShown()); },
      50000);
  if (!spawner || !spawner->spawned()) {
    why = report.outcome = Unfinished(engine, "the opponent's squad could not be fetched");
    return false;
  }
  Stage(engine, "fighting the battle");
  // kind is passed by value because it may get a prefix: a player-controlled attacker with
  // character 4 is listed as "PlayerController, Card4".
  auto watch = [&](GameObject* o, const char* side, std::string kind) {
    if (!o) return;
    if (o->GetComponent<PlayerProperty>()) kind = "PlayerController, " + kind;
    report.teams.push_back({o->name(), side, kind});
  };
  for (std::size_t i = 0; i < spawner->listPenyerang->size(); ++i) {
    // listPenyerang and attackerSlots() are read with the same index and must keep the same order.
    // The slot, not i, selects the stored card: with slots 0 and 2, the second attacker reads
    // Card(2).
    const int slot = spawner->attackerSlots()[i];
    watch((*spawner->listPenyerang)[i].get(), "attacker",
          "Card" + std::to_string(PlayerPrefs(engine).GetInt(keys::Card(slot))));
  }
  for (auto& d : spawner->Bertahan)
    if (d) watch(&d->gameObject(), "defender", "");
  if (spawner->Bertahan.empty() || spawner->listPenyerang->empty()) {
    why = report.outcome = "one side has no fighters, so the battle cannot be decided";
    return false;
  }
  Ref<Spawner> live(spawner);
  // The deaths come from the battle's own record, as the controller counted them.
  auto collect = [&] {
    if (!live) return;
    report.deaths.clear();
    for (const FighterDeath& d : live->outcome().deaths)
      report.deaths.push_back({Spawner::FighterName(d.side, d.slot, d.character),
                               d.side == Team::Bertahan ? "defender" : "attacker", d.seconds});
  };
  bool done = false;
  while (!done) {
    PumpFrame(engine);
    collect();
    if (!live) {
      why = report.outcome = "the battle scene was left before the result";
      return false;
    }
    // The result is tested before both limits, so a result sent in the very frame in which a limit
    // passes still counts.
    done = live->resultSent();
    if (!done && engine.Service<RunLimit>().passed()) {
      why = report.outcome = engine.Service<RunLimit>().Why();
      return false;
    }
    // This limit runs on the battle's game time, while RunLimit above runs on the wall clock;
    // either one can end the loop.
    if (!done && live->sinceSpawn() > limitGameSeconds) {
      why = report.outcome =
          "the battle was not decided within " + std::to_string(static_cast<int>(limitGameSeconds)) + " s";
      return false;
    }
  }
  // The battle's own length: from the spawn to the deciding death, however long the report took.
  const BattleOutcome& record = live->outcome();
  report.gameSeconds = record.seconds;
  report.fought = true;
  // Any outcome other than Won is written as "lost".
  report.outcome = record.outcome == Outcome::Won ? "won" : "lost";
  report.reported = live->resultAccepted();
  report.coinsAfter = PlayerPrefs(engine).GetInt(keys::kPlayerCoin, 0);
  // fought is already true here, so the caller still prints the outcome and the coins although
  // this returns false.
  if (!report.reported) {
    why = "the server did not take the result";
    return false;
  }
  return true;
}

int ContinueIntoBattle(Engine& engine, const AppOptions& options) {
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "brawl: %s\n", why.c_str());
    return 1;
  };
  std::string why;
  if (!FillSquadIfEmpty(engine, why)) return fail(why);
  std::printf("squad:");
  for (int i = 0; i < 6; ++i) std::printf(" %d", PlayerPrefs(engine).GetInt(keys::Card(i), 0));
  std::printf("\n");
  int opponent = 0;
  if (!PickRandomOpponent(engine, opponent, why)) return fail(why);
  std::printf("opponent: player %d (game mode random)\n", opponent);
  // Flushed now so that the squad and opponent can be read while the battle is still running.
  std::fflush(stdout);
  BattleReport report;
  // 1800 game seconds are 30 minutes of battle.
  const bool ok = FightBattle(engine, report, 1800.0, why);
  // The teams are listed before the fight starts, so they and the deaths are printed for an
  // undecided battle as well.
  if (!report.teams.empty()) {
    std::printf("attackers:");
    for (auto& t : report.teams)
      if (t.side == "attacker") std::printf(" %s (%s)", t.name.c_str(), t.kind.c_str());
    std::printf("\ndefenders:");
    for (auto& t : report.teams)
      if (t.side == "defender") std::printf(" %s", t.name.c_str());
    std::printf("\ndeaths in order:\n");
    for (auto& d : report.deaths) std::printf("  %7.2f s  %s %s\n", d.time, d.side.c_str(), d.name.c_str());
  }
  // A battle that never came to its end has no outcome and no coins after it.
  if (report.fought) {
    std::printf("outcome: %s after %.1f s of battle\n", report.outcome.c_str(), report.gameSeconds);
    std::printf("coins: %d before, %d after\n", report.coinsBefore, report.coinsAfter);
  }
  // Standard output is flushed before fail() writes to stderr, which keeps the reason after the
  // report when both go to the same place.
  std::fflush(stdout);
  (void)options;
  return ok ? 0 : fail(why);
}

}  // namespace brawl::app
