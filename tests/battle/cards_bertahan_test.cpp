// The opponent record's operations: slot ids, upgrade rows and stored positions on the defender side.
#include <gtest/gtest.h>

#include "battle/cards_bertahan_ops.h"
#include "formation/game_helper.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using testing::TestGame;

// Checks how an opponent record is read: card ids by slot, stored places and upgrade rows. Each
// test takes a fresh Record, changes just the fields it is about and passes it to the free
// functions, whose log lines are read through the TestGame.
CardsBertahan Record() {
  CardsBertahan r;
  // The first two numbers are the ids of the record and the player; the cards of slots 0 to 5
  // follow, so slot 0 holds 2, slot 2 is empty with 0 and slot 5 holds 3.
  r.cards = Cards{1, 77, 2, 6, 0, 4, 1, 3};
  r.position.card_0 = "264:380.005";
  r.position.card_1 = "481:380.005";
  r.position.card_2 = "372:208.005";
  r.position.card_3 = "191:208.005";
  r.position.card_4 = "540:208.005";
  r.position.card_5 = "360.37:89.005";
  return r;
}

TEST(CardsBertahanOps, StoredDefaultPlacesMapToTheDefenderColumnToFourDecimals) {
  TestGame game;
  const CardsBertahan r = Record();
  // The second figure of each pair is the world z; the height is 7 for every slot.
  const glm::vec2 want[6] = {{-3.3656f, -3.95f}, {5.782f, -3.95f},  {1.2082f, -8.68f},
                             {-6.4148f, -8.68f}, {8.1536f, -8.68f}, {0.7f, -9.45f}};
  for (int i = 0; i < 6; ++i) {
    glm::vec3 p = GetPosisiBertahanInGame(r, i);
    // Half a unit of the fourth decimal.
    EXPECT_NEAR(p.x, want[i].x, 5e-5f) << i;
    EXPECT_EQ(p.y, 7.0f);
    EXPECT_NEAR(p.z, want[i].y, 5e-5f) << i;
  }
}

TEST(CardsBertahanOps, OtherIndicesReadSlotOneAndOnlyTheyLogIt) {
  TestGame game;
  const CardsBertahan r = Record();
  const glm::vec3 one = GetPosisiBertahanInGame(r, 1);
  // Slot 1 read by its own index logs nothing, so the line found below must come from index 7.
  EXPECT_FALSE(game.LoggedContaining("GetPosisiBertahanInGame"));
  const glm::vec3 seven = GetPosisiBertahanInGame(r, 7);
  EXPECT_EQ(one, seven);
  EXPECT_TRUE(game.Logged("GetPosisiBertahanInGame " + FloatText(seven.x) + " " + FloatText(seven.y)));
}

TEST(CardsBertahanOps, UndecodableStoredTextFallsBackToTheDefaultOfTheSameSlot) {
  TestGame game;
  CardsBertahan r = Record();
  // Taken while slot 3 still holds its default text, so it is the place the unreadable texts must
  // lead back to.
  const glm::vec3 fallback = GetPosisiBertahanInGame(r, 3);
  for (const char* bad : {"", "abc", "12:", "x:1", "191"}) {
    r.position.card_3 = bad;
    EXPECT_EQ(GetPosisiBertahanInGame(r, 3), fallback) << bad;
  }
  r.position.card_3 = "1:2:3";  // only the first two pieces count
  const glm::vec3 p = GetPosisiBertahanInGame(r, 3);
  EXPECT_EQ(p, GameHelper::GetPosInGameForBertahan(1, 2));
}

TEST(CardsBertahanOps, SlotIdsAndUpgradeRows) {
  TestGame game;
  CardsBertahan r = Record();
  EXPECT_EQ(GetCharIdFromCard(r, 0), 2);
  EXPECT_EQ(GetCharIdFromCard(r, 2), 0);
  EXPECT_EQ(GetCharIdFromCard(r, 5), 3);
  // Index 9 is outside the six slots. Unlike the positions, the answer is not taken from slot 1,
  // whose card is 6.
  EXPECT_EQ(GetCharIdFromCard(r, 9), 1);
  EXPECT_TRUE(game.LoggedInOrder({"GetCharIdFromCard 9", "GetCharIdFromCard 9 ret 1"}));

  r.character_status = R"({"Items":[{"character_id":3,"defaultHitValue":25},{"character_id":3,"defaultHitValue":40}]})";
  InitCharacterStatus(r);
  // Two rows name character 3; the result is 25, neither the later 40 nor the sum 65.
  EXPECT_EQ(GetAdditionalAttack(r, 3), 25);  // the first row counts
  // A character without a row gets no bonus.
  EXPECT_EQ(GetAdditionalAttack(r, 6), 0);
  r.character_status = "not json";
  InitCharacterStatus(r);
  EXPECT_EQ(r.characters_additional.size(), 2u);  // an unreadable text leaves the rows as they were
}

}  // namespace
}  // namespace brawl
