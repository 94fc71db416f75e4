// The records written as the server answers and read back as the game reads them.
#include <gtest/gtest.h>

#include "protocol/endpoints.h"
#include "protocol/json_writer.h"

namespace brawl::protocol {
namespace {

// Written, read back and written again: the same text both times.
template <class T>
std::string RoundTrip(const T& record) {
  // The comparison is made on text, so a record needs no equality operator. A name misspelled
  // alike in writer and reader would still pass here, which is why the first text is returned for
  // the callers to compare with a literal.
  const std::string once = Dump(ToJson(record));
  EXPECT_EQ(Dump(ToJson(FromJson<T>(once))), once);
  return once;
}

TEST(RecordsTest, FieldsAreWrittenInDeclarationOrderAndReadBack) {
  // The records are filled by position, so moving a field in its struct changes what these values
  // mean as well as the order of the keys. The name is given as bytes and expected as a typed
  // letter, which match when the source is compiled as UTF-8.
  EXPECT_EQ(RoundTrip(Player{7, "Budi \xC3\xA9", -3}), R"({"id":7,"name":"Budi é","coin":-3})");
  EXPECT_EQ(RoundTrip(SignUpResponse{1, "a", "e@x", "pw", 300}),
            R"({"id":1,"name":"a","email":"e@x","password":"pw","coin":300})");
  EXPECT_EQ(
      RoundTrip(Character{2, "Sari", 100, 10, "Card2", "Card2"}),
      R"({"id":2,"name":"Sari","defaultMaxHealth":100,"defaultHitValue":10,"icon":"Card2","ResourceName":"Card2"})");
  EXPECT_EQ(
      RoundTrip(CharacterStatus{5, 9, 3, 100, 21, "active", 0}),
      R"({"id":5,"player_id":9,"character_id":3,"defaultMaxHealth":100,"defaultHitValue":21,"status":"active","index_card":0})");
  EXPECT_EQ(RoundTrip(Cards{1, 9, 1, 2, 0, 4, 0, 6}),
            R"({"id":1,"player_id":9,"card_0":1,"card_1":2,"card_2":0,"card_3":4,"card_4":0,"card_5":6})");
  EXPECT_EQ(RoundTrip(School{3, 9, "SMA 1", "2024-01-01 00:00:00", "Budi"}),
            R"({"id":3,"player_id":9,"name":"SMA 1","owned_since":"2024-01-01 00:00:00","player_name":"Budi"})");
  EXPECT_EQ(
      RoundTrip(History{4, 1, 2, 1, "d", "A", "B"}),
      R"({"id":4,"penyerang_id":1,"bertahan_id":2,"result":1,"date":"d","penyerang_name":"A","bertahan_name":"B"})");
}

TEST(RecordsTest, ListsGoOutInTheItemsFormAndTheOpponentsRowsAsItsText) {
  // An empty list still goes out with its `Items` array, not as a missing key or null.
  EXPECT_EQ(Dump(Items(std::vector<Player>{})), R"({"Items":[]})");
  EXPECT_EQ(Dump(Items(std::vector<Player>{{1, "a", 2}})), R"({"Items":[{"id":1,"name":"a","coin":2}]})");

  CardsBertahan o;
  o.cards.card_0 = 4;
  // The slot functions return a reference into the record, so this assignment fills `card_5` of
  // the position.
  PositionSlot(o.position, 5) = std::string(kDefaultPositions[5]);
  o.characters_additional = {CharacterStatus{1, 9, 4, 0, 15, "", 0}};
  // The rows are turned into JSON text and stored in a string field, so they travel as JSON inside
  // JSON. The reader has to parse twice: once for the record, once for that string.
  o.character_status = Dump(Items(o.characters_additional));
  const std::string text = Dump(ToJson(o));
  // The vector is the working copy of the same rows; its name must not show up in the answer.
  EXPECT_EQ(text.find("characters_additional"), std::string::npos) << text;
  auto back = FromJson<CardsBertahan>(text);
  EXPECT_EQ(back.cards.card_0, 4);
  EXPECT_EQ(back.position.card_5, "360.37:89.005");
  auto rows = JsonHelper::FromJson<CharacterStatus>(back.character_status);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].defaultHitValue, 15);
}

TEST(RecordsTest, SlotsOutsideTheSquadAreRefused) {
  Cards c;
  // Six slots, 0 to 5: writing through slot 5 must reach `card_5`, and the indexes on either side
  // of the range throw instead of touching a neighbouring field.
  CardSlot(c, 5) = 6;
  EXPECT_EQ(c.card_5, 6);
  EXPECT_THROW(CardSlot(c, 6), std::out_of_range);
  EXPECT_THROW(CardSlot(c, -1), std::out_of_range);
  Position p;
  EXPECT_THROW(PositionSlot(p, 6), std::out_of_range);
}

}  // namespace
}  // namespace brawl::protocol
