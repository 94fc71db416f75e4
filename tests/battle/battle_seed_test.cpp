// A battle's randomness starts from the run's seed when the battle scene starts: the server's delay changes
// how many frames pass before the teams are spawned, never the fight.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "battle/battle_seed.h"
#include "battle/fighter.h"
#include "battle/battle_setup_fixture.h"

namespace brawl {
namespace {

using testing::BattleFixture;
using testing::Opponent;
using testing::StubReply;

struct Fought {
  std::vector<std::string> deaths;  // "name seconds-after-spawn", in order
  int framesBeforeSpawn = 0;
  int shown = -1;
};

Fought Fight(std::uint64_t seed, int delayMs) {
  BattleFixture f({1, 2, 3, 5, 6, 0}, "random", seed);
  StubReply answer = StubReply::Json(Opponent({2, 3, 1, 6, 5, 0}));
  answer.delay = std::chrono::milliseconds(delayMs);
  f.stub.Reply("/players/getmusuhdata", answer);
  Fought out;
  const auto frame0 = f.game->time().frameCount();
  EXPECT_TRUE(f.Enter());
  Spawner* spawner = f.spawner();
  if (!spawner || !spawner->spawned()) return out;
  out.framesBeforeSpawn = static_cast<int>(f.game->time().frameCount() - frame0);
  std::vector<std::pair<Ref<FighterBase>, std::string>> watched;
  for (auto& a : *spawner->listPenyerang)
    watched.emplace_back(Ref<FighterBase>(a->GetComponent<FighterBase>()), a->name());
  for (auto& d : spawner->Bertahan)
    watched.emplace_back(Ref<FighterBase>(d->gameObject().GetComponent<FighterBase>()), d->gameObject().name());
  const auto spawnFrame = f.game->time().frameCount();
  Ref<Spawner> live(spawner);
  while (live && live->shownResult() < 0 && f.game->time().frameCount() - spawnFrame < 50 * 600) {
    f.game.RunFrames(1);
    for (auto& [fighter, name] : watched) {
      if (name.empty() || (fighter && !fighter->alreadDead)) continue;
      out.deaths.push_back(name + " " + std::to_string(f.game->time().frameCount() - spawnFrame));
      name.clear();
    }
  }
  if (live) out.shown = live->shownResult();
  return out;
}

TEST(BattleSeed, TheSameSeedGivesTheSameDeathsWhateverTheServersDelay) {
  const Fought prompt = Fight(7, 0);
  ASSERT_GE(prompt.shown, 0) << "the battle must be decided";
  ASSERT_FALSE(prompt.deaths.empty());
  for (int delayMs : {300, 800}) {
    SCOPED_TRACE("delay " + std::to_string(delayMs) + " ms");
    const Fought late = Fight(7, delayMs);
    // A busy machine slows the prompt run too, so only "more frames" is asked of the delay.
    EXPECT_GT(late.framesBeforeSpawn, prompt.framesBeforeSpawn) << "the delay must cost frames to mean anything";
    EXPECT_EQ(late.deaths, prompt.deaths);
    EXPECT_EQ(late.shown, prompt.shown);
  }
  // And the seed does matter.
  EXPECT_NE(Fight(8, 0).deaths, prompt.deaths);
}

TEST(BattleSeed, EachBattleOfARunHasItsOwnSeed) {
  EXPECT_EQ(BattleSeed(7, 1), BattleSeed(7, 1));
  EXPECT_NE(BattleSeed(7, 1), BattleSeed(7, 2));
  EXPECT_NE(BattleSeed(7, 1), BattleSeed(8, 1));
  Engine e(EngineOptions{.echoLog = false});
  e.EmplaceService<BattleSeries>(7, 0);
  e.random().NextU64();  // whatever ran before
  EXPECT_EQ(StartBattleRandom(e), 1);
  EXPECT_EQ(e.random().NextU64(), Random(BattleSeed(7, 1)).NextU64());
  EXPECT_EQ(StartBattleRandom(e), 2);
  EXPECT_EQ(e.random().NextU64(), Random(BattleSeed(7, 2)).NextU64());
}

}  // namespace
}  // namespace brawl
