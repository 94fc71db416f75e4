// Battle setup in the real battle scene: who is spawned where, from which template, with which weapon damage.
#include <gtest/gtest.h>

#include <cmath>

#include "battle_setup_fixture.h"
#include "formation/game_helper.h"

namespace brawl {
namespace {

using testing::BattleFixture;
using testing::Opponent;
using testing::StubReply;

// Runs the battle scene against a stubbed opponent reply and checks which fighters stand where
// afterwards. A test builds a BattleFixture from six character ids, one per squad slot, registers
// the reply to the opponent request and then calls Enter, which comes last because the spawning
// works from that reply. Results are read from the Spawner's lists, from objects looked up by name
// and from log lines. Attackers are named after their slot but defenders after their character id,
// so the same number can mean different things in two lookups.
constexpr std::array<int, 6> kSix = {1, 2, 3, 4, 5, 6};

// Compares axis by axis, so a failure tells which coordinate is off. The failure is reported at
// the lines in here, which is why a caller that loops over cases adds a SCOPED_TRACE.
void ExpectNear(glm::vec3 got, glm::vec3 want, float tol = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

TEST(BattleSetup, EmptySquadAgainstSixDefendersStillCountsDownAndOffersTheWayBack) {
  BattleFixture f({0, 0, 0, 0, 0, -1});  // slot 5 key absent altogether
  f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent(kSix)));
  ASSERT_TRUE(f.Enter());
  Spawner* s = f.spawner();
  // spawned() does not promise fighters on both sides: it is true here with no attackers and in
  // the next test with no defenders.
  ASSERT_TRUE(s->spawned());
  EXPECT_EQ(s->Bertahan.size(), 6u);
  EXPECT_TRUE(s->Penyerang.empty());
  EXPECT_TRUE(s->listPenyerang->empty());
  EXPECT_TRUE(f.game.Logged("AddPlayersTransform 0"));
  EXPECT_TRUE(f.game.Logged("listPenyerang 0"));
  EXPECT_TRUE(f.Active(brawl::battle::kBackPanel));
  f.game.RunFor(9.5);
  EXPECT_EQ(s->Counter->text, "9");
  // The whole form is compared, so an extra field would fail as well as a wrong id. at(0) throws
  // if no request was recorded, which also fails the test.
  EXPECT_EQ(f.stub.requestsTo("/players/getmusuhdata").at(0).form,
            (std::vector<std::pair<std::string, std::string>>{{"player_id", "77"}}));
  EXPECT_EQ(s->bertahan_id, 0);  // random mode reports no defender id
  EXPECT_EQ(s->penyerang_id, 42);
  EXPECT_TRUE(f.game.Logged("Attack player_id 77"));
}

TEST(BattleSetup, OpponentWithoutDefendersOffersTheWayBack) {
  BattleFixture f(kSix);
  f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({0, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(f.Enter());
  EXPECT_TRUE(f.spawner()->spawned());
  EXPECT_TRUE(f.spawner()->Bertahan.empty());
  EXPECT_EQ(f.spawner()->listPenyerang->size(), 6u);
  EXPECT_TRUE(f.Active(brawl::battle::kBackPanel));
}

// Squad {1, 4, 0, 4, 2, 0} has character 4 in slots 1 and 3. Slot 1 comes first and gets
// PlayerProperty; slot 3 has the same id but gets CharacterProperty.
TEST(BattleSetup, FirstCharacterFourIsPlayerControlledTheNextAnAIFighter) {
  BattleFixture f({1, 4, 0, 4, 2, 0});
  f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({3, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(f.Enter());
  Spawner* s = f.spawner();
  ASSERT_EQ(s->listPenyerang->size(), 4u);
  // Four attackers stand in listPenyerang, but Penyerang holds three, one fewer for the
  // player-controlled fighter in slot 1.
  EXPECT_EQ(s->Penyerang.size(), 3u);
  GameObject* slot1 = f.game.Find("penyerang_card_1");
  GameObject* slot3 = f.game.Find("penyerang_card_3");
  ASSERT_TRUE(slot1 && slot3);
  EXPECT_NE(slot1->GetComponent<PlayerProperty>(), nullptr);
  EXPECT_EQ(slot1->GetComponent<CharacterProperty>(), nullptr);
  EXPECT_NE(slot3->GetComponent<CharacterProperty>(), nullptr);
  EXPECT_EQ(slot3->tag(), "Player");
  EXPECT_EQ(s->attackerSlots(), (std::vector<int>{0, 1, 3, 4}));
  EXPECT_TRUE(f.game.Logged("3 spawn penyerang Card4"));
  EXPECT_FALSE(f.Active(brawl::battle::kBackPanel));
}

TEST(BattleSetup, FirstBattleAttackersStandAtTheFormationPlacesDefendersAtTheirSlotsStoredPlace) {
  BattleFixture f({1, 0, 0, 0, 0, 5});
  // Ids 2 and 6 in slots 0 and 1: each stands at its own slot's stored place; slot 2's text does not decode.
  f.stub.Reply("/players/getmusuhdata",
               StubReply::Json(Opponent({2, 6, 3, 0, 0, 0}, {"300.5:250", "481:380.005", "garbage", "", "", ""})));
  ASSERT_TRUE(f.Enter());
  // The empty slots between 0 and 5 are not closed up: id 5 is found under its slot number 5, not
  // as the second attacker.
  ExpectNear(f.game.Find("penyerang_card_0")->transform().position(), {-3.3656f, 7, -40.95f});
  ExpectNear(f.game.Find("penyerang_card_5")->transform().position(), {0.7f, 7, -46.45f});
  // -44.47 + 37 gives z -7.47. From this stored text to the next, the first number grows by 180.5
  // and x by 7.623, the second by 130.005 and z by 3.52, while y stays 7.
  ExpectNear(f.game.Find("bertahan_idchar_2")->transform().position(), {-1.841f, 7, -44.47f + 37});
  ExpectNear(f.game.Find("bertahan_idchar_6")->transform().position(), {5.782f, 7, -3.95f});
  ExpectNear(f.game.Find("bertahan_idchar_3")->transform().position(), {1.2082f, 7, -8.68f});  // slot 2's default
  // Defenders face the attackers.
  EXPECT_NEAR(f.game.Find("bertahan_idchar_3")->transform().forward().z, -1.0f, 1e-4f);
  EXPECT_EQ(f.game.Find("bertahan_idchar_3")->tag(), "Enemy");
}

TEST(BattleSetup, StoredAttackFormationIsClampedAndUnreadableOnesFallBack) {
  struct Case {
    const char* stored;
    glm::vec3 want;
  };
  // Slot 0's place from the test above. The fallback cases copy this very value, so the exact
  // comparison at the end of the loop can tell them from the stored places.
  const glm::vec3 formation(-3.3656f, 7, -40.95f);
  // x is held within -10 and 11, so 15 gives 11 and -15 gives -10. z does not stop at its limit
  // but jumps: -23.36 is kept while -23.35 becomes -25. Too few parts or a part that is no number
  // discards the whole text.
  const std::vector<Case> cases = {
      {"15:3:-20", {11, 6, -25}},
      {"-15:5.5:-30", {-10, 5.5f, -30}},
      {"2:7:-23.36", {2, 7, -23.36f}},
      {"2:7:-23.35", {2, 7, -25}},
      {"abc", formation},
      {"1:2", formation},
      {"1:2:x", formation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    BattleFixture f({1, 0, 0, 0, 0, 0});
    // Must be stored before Enter, since the spawning reads it. The fresh fixture in each round
    // keeps one case's text and log out of the next.
    f.prefs->SetString("pos_attack_card_0", c.stored);
    f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({3, 0, 0, 0, 0, 0})));
    ASSERT_TRUE(f.Enter());
    ExpectNear(f.game.Find("penyerang_card_0")->transform().position(), c.want);
    EXPECT_EQ(f.game.Logged("bertahan use existing position"), c.want != formation);
  }
}

TEST(BattleSetup, WeaponDamageComesFromThePlayersStatsAndTheOpponentsNonZeroRows) {
  BattleFixture f({2, 0, 0, 0, 0, 0});
  f.stub.Reply("/players/getcharactersaddtional",
               StubReply::Json(R"({"Items":[{"id":1,"player_id":42,"character_id":2,"defaultHitValue":25}]})"));
  // The player's stats have to be loaded before the scene is entered, because the 25 for character
  // 2 comes from them. The opponent's values travel inside the opponent reply instead.
  ASSERT_TRUE(f.RunUntil([&] { return f.catalog->DB_LOADED_STAT; }));
  f.stub.Reply(
      "/players/getmusuhdata",
      StubReply::Json(Opponent({3, 5, 0, 0, 0, 0}, {},
                               R"({"character_id":3,"defaultHitValue":30},{"character_id":5,"defaultHitValue":0})")));
  ASSERT_TRUE(f.Enter());
  EXPECT_TRUE(f.game.Logged("penyerang weapon2 add value 25"));
  EXPECT_TRUE(f.game.Logged("bertahan weapon3 add value 30"));
  EXPECT_TRUE(f.game.Logged("bertahan weapon5 tidak ada value 0"));
}

TEST(BattleSetup, MissingTemplateSkipsThatFighterAndTheRestSpawn) {
  BattleFixture f({9, 1, 0, 0, 0, 0});
  f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({8, 2, 0, 0, 0, 0})));
  ASSERT_TRUE(f.Enter());
  Spawner* s = f.spawner();
  EXPECT_EQ(s->listPenyerang->size(), 1u);
  // The fighter left over keeps slot number 1; skipping id 9 in slot 0 does not move it up.
  EXPECT_EQ(s->attackerSlots(), std::vector<int>{1});
  EXPECT_EQ(s->Bertahan.size(), 1u);
  EXPECT_NE(f.game.Find("bertahan_idchar_2"), nullptr);
}

TEST(BattleSetup, FailedOpponentRequestSpawnsNothingAndTheWayBackLeadsToTheMenu) {
  BattleFixture f(kSix);
  f.stub.Reply("/players/getmusuhdata", StubReply::Status(404));
  ASSERT_TRUE(f.Enter());
  Spawner* s = f.spawner();
  // Enter succeeded although the request failed, so its result alone is no proof that anybody was
  // spawned.
  EXPECT_FALSE(s->spawned());
  EXPECT_TRUE(f.game.Logged("_getFromDB network error " + f.stub.url() + "/players/getmusuhdata"));
  ASSERT_TRUE(f.Active(brawl::battle::kBackPanel));
  f.game.RunFor(11);
  EXPECT_TRUE(f.Active(brawl::battle::kCounterPanel));  // no countdown ran
  auto* button = f.game.Find(brawl::battle::kBackPanel)->GetComponentInChildren<Button>();
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->Click());
  // The scene change is checked after one more frame, not straight after the click.
  f.game.RunFrames(1);
  EXPECT_EQ(f.game->activeSceneIndex(), 0);
  EXPECT_NE(f.game.Find("MenuMarker"), nullptr);
}

}  // namespace
}  // namespace brawl
