// Two engines on two threads at once: each keeps its own singletons, stores, game server and battle.
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "battle/fighter.h"
#include "battle/battle_setup_fixture.h"
#include "collection/card_database.h"
#include "content/battle/battle_scene.h"
#include "platform/net/http_client.h"

namespace brawl {
namespace {

using testing::BattleFixture;
using testing::Opponent;
using testing::StubReply;

struct Side {
  std::array<int, 6> squad;
  std::array<int, 6> opponent;
  int opponentId;
  std::uint64_t seed;
};

// What one engine saw of its own game.
struct Seen {
  std::string outcome;
  std::vector<std::string> deaths;  // "name side seconds", in order
  bool ownGameManager = false, ownSquadStore = false, ownCatalog = false, ownSpawner = false;
  bool ownBaseUrl = false;
  int squadLoadedFor = 0;                  // the player whose squad the store loaded
  std::vector<std::string> opponentAsked;  // player_id of each opponent request its server got
  int results = 0;                         // result reports its server got
};

std::string Field(const testing::RecordedRequest& r, const char* name) {
  for (auto& [k, v] : r.form)
    if (k == name) return v;
  return "";
}

// One frame, once every request in flight has its answer: the game takes each answer on the same frame in
// every run, however busy the machine, so a seed gives one battle.
void SettledFrame(testing::TestGame& game) {
  auto& http = game.engine().Service<HttpClient>();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (http.inFlight() > 0 && std::chrono::steady_clock::now() < until) {
    http.Wait(5);
    http.Pump();
  }
  game.RunFrames(1);
}

template <class F>
bool SettledUntil(testing::TestGame& game, F done, double limitSeconds) {
  const double end = game->time().time() + limitSeconds;
  while (!done()) {
    if (game->time().time() > end) return false;
    SettledFrame(game);
  }
  return true;
}

// Fights the battle scene to its result: "won" or "lost" and the deaths in order, or why it was not decided.
std::string FightToTheResult(BattleFixture& f, std::vector<std::string>& deaths) {
  f.game.LoadScene(kBattleScene);
  SettledFrame(f.game);
  if (!SettledUntil(
          f.game, [&] { return f.spawner() && f.spawner()->spawned(); }, 30))
    return "no spawn";
  Spawner& spawner = *f.spawner();
  struct Watched {
    Ref<FighterBase> fighter;
    std::string line;
    bool dead = false;
  };
  std::vector<Watched> watched;
  for (auto& a : *spawner.listPenyerang)
    watched.push_back({Ref<FighterBase>(a->GetComponent<FighterBase>()), a->name() + " attacker"});
  for (auto& d : spawner.Bertahan)
    watched.push_back(
        {Ref<FighterBase>(d->gameObject().GetComponent<FighterBase>()), d->gameObject().name() + " defender"});
  const double t0 = f.Now();
  Ref<Spawner> live(&spawner);
  const bool decided = SettledUntil(
      f.game,
      [&] {
        for (auto& w : watched) {
          if (w.dead || (w.fighter && !w.fighter->alreadDead)) continue;
          w.dead = true;
          deaths.push_back(w.line + " " + std::to_string(f.Now() - t0));
        }
        return !live || live->resultSent();
      },
      600);
  if (!live || !decided) return "not decided";
  return live->shownResult() == 1 ? "won" : "lost";
}

std::string CardsJson(const std::array<int, 6>& squad) {
  std::string out = R"({"id":1,"player_id":42)";
  for (int i = 0; i < 6; ++i)
    out += ",\"card_" + std::to_string(i) + "\":" + std::to_string(squad[static_cast<std::size_t>(i)]);
  return out + "}";
}

// Sets up a game with its own stub server, squad store and opponent, then fights the battle to its result.
// With `start`, waits there until the other thread's game is set up too, so both battles run at once.
Seen Fight(const Side& side, std::latch* start = nullptr) {
  BattleFixture f(side.squad, "random", side.seed);
  Engine& e = f.game.engine();
  f.prefs->SetInt(keys::kLastSelectedSchoolPlayerId, side.opponentId);
  f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent(side.opponent)));
  f.stub.Reply("/players/card", StubReply::Json(CardsJson(side.squad)));
  CardDatabase* squad = nullptr;
  {
    Engine::BuildScope scope(e);
    squad = e.CreateObject("CardDatabase").AddComponent<CardDatabase>();
  }
  SettledUntil(
      f.game, [&] { return squad->DB_LOADED; }, 10);
  if (start) start->arrive_and_wait();

  Seen seen;
  seen.outcome = FightToTheResult(f, seen.deaths);
  seen.ownGameManager = GameManager::instance(e).get() == f.gm;
  seen.ownSquadStore = CardDatabase::instance(e).get() == squad;
  seen.ownCatalog = CharacterDatabase::instance(e).get() == f.catalog;
  seen.ownSpawner = Spawner::instance(e) && &Spawner::instance(e)->engine() == &e;
  seen.ownBaseUrl = e.Service<HttpClient>().baseUrl() == f.stub.url();
  seen.squadLoadedFor = squad->DB_LOADED && squad->cards ? squad->cards->card_0 : 0;
  for (auto& r : f.stub.requestsTo("/players/getmusuhdata")) seen.opponentAsked.push_back(Field(r, "player_id"));
  seen.results = f.stub.CountTo("/players/sendresult");
  return seen;
}

TEST(TwoEngines, BattlesOnTwoThreadsAtOnceStayApartAndMatchTheirSingleRuns) {
  const Side sides[2] = {{{1, 2, 3, 0, 0, 0}, {2, 2, 0, 0, 0, 0}, 77, 11},
                         {{4, 5, 0, 0, 0, 0}, {1, 3, 6, 0, 0, 0}, 88, 23}};
  const Seen alone[2] = {Fight(sides[0]), Fight(sides[1])};
  ASSERT_NE(alone[0].deaths, alone[1].deaths) << "the two battles must differ for the test to tell them apart";

  Seen together[2];
  std::latch start(2);
  std::thread other([&] { together[1] = Fight(sides[1], &start); });
  together[0] = Fight(sides[0], &start);
  other.join();

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("side " + std::to_string(i));
    const Seen& s = together[i];
    EXPECT_TRUE(s.outcome == "won" || s.outcome == "lost") << s.outcome;
    EXPECT_EQ(s.outcome, alone[i].outcome);
    EXPECT_EQ(s.deaths, alone[i].deaths);
    EXPECT_TRUE(s.ownGameManager);
    EXPECT_TRUE(s.ownSquadStore);
    EXPECT_TRUE(s.ownCatalog);
    EXPECT_TRUE(s.ownSpawner);
    EXPECT_TRUE(s.ownBaseUrl);
    EXPECT_EQ(s.squadLoadedFor, sides[i].squad[0]);
    const std::string opponent = std::to_string(sides[i].opponentId);
    EXPECT_EQ(s.opponentAsked, std::vector<std::string>{opponent});
    EXPECT_EQ(s.results, 1);
  }
}

}  // namespace
}  // namespace brawl
