// The Squad screen driven by the pointer: slot pictures, the card chooser's list, filling a slot.
#include <gtest/gtest.h>

#include <map>

#include "collection/card_database.h"
#include "collection/card_loader.h"
#include "collection/character_database.h"
#include "collection/character_selection.h"
#include "menu_fixture.h"
#include "platform/ui/back_control.h"

namespace brawl {
namespace {

using testing::MenuFixture;
using testing::StubReply;

// Builds the body the stub gives for the player's cards. Squad({1, 2, 3, 0, 0, 0}) gives player_id
// 42 with card_0 to card_2 as 1, 2, 3 and the rest 0. A 0 takes no character off the chooser's
// list, so this squad leaves 4, 5 and 6 to choose.
std::string Squad(std::array<int, 6> s) {
  std::string out = R"({"player_id":42)";
  for (int i = 0; i < 6; ++i)
    out += ",\"card_" + std::to_string(i) + "\":" + std::to_string(s[static_cast<std::size_t>(i)]);
  return out + "}";
}

// The live buttons of the chooser, as the character ids their pictures show.
std::vector<std::string> ChooserIcons(MenuFixture& f) {
  std::vector<std::string> out;
  for (Transform* t : f.Obj("CharacterListContent").transform().children()) {
    // A button marked for destruction can still hang under the list, so it is skipped; otherwise a
    // rebuilt list would be read together with its old buttons.
    if (t->gameObject().destroyRequested()) continue;
    // The character picture sits on the button's first child. The button's own Image is only the
    // blue background.
    out.push_back(t->GetChild(0)->gameObject().GetComponent<Image>()->spriteName);
  }
  return out;
}

// Slot pictures are spelled "CharIcon/card4" while the chooser's are "CharIcon/Card4", so names
// read here can't be compared directly with those from ChooserIcons.
std::string SlotPicture(MenuFixture& f, int slot) {
  return f.Under("Slot" + std::to_string(slot), "Card").GetComponent<Image>()->spriteName;
}

// Leaves the game on the Squad screen with the chooser's list already built. The ASSERT macros
// return without a value, which is why this is a void function.
void OpenSquad(MenuFixture& f) {
  ASSERT_TRUE(f.Open());
  f.game.RunFor(1.1);  // list builds wait for the catalog in one-second steps
  ASSERT_TRUE(f.Visible(menu::kCanvasMain));
  f.Tap(f.Obj(menu::kSquadButton));
  ASSERT_TRUE(f.Visible("SquadScreen"));
  ASSERT_FALSE(f.Visible(menu::kCanvasMain));
}

// The three squads cover free slots at the end, a single character in the last slot, and a full
// squad in reverse order that leaves nothing to list. The expected names also fix the order of the
// buttons, by rising character id.
TEST(SquadScreenTest, ChooserListsTheCatalogCharactersNotInTheSquad) {
  struct Case {
    std::array<int, 6> squad;
    std::vector<std::string> listed;
  };
  const std::vector<Case> cases = {
      {{1, 2, 3, 0, 0, 0}, {"CharIcon/Card4", "CharIcon/Card5", "CharIcon/Card6"}},
      {{0, 0, 0, 0, 0, 2}, {"CharIcon/Card1", "CharIcon/Card3", "CharIcon/Card4", "CharIcon/Card5", "CharIcon/Card6"}},
      {{6, 5, 4, 3, 2, 1}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Squad(c.squad));
    // The squad reply has to be scripted before the menu loads, so each case gets a game of its
    // own.
    MenuFixture f(Squad(c.squad));
    OpenSquad(f);
    for (int slot = 0; slot < 6; ++slot)
      EXPECT_EQ(SlotPicture(f, slot), "CharIcon/card" + std::to_string(c.squad[static_cast<std::size_t>(slot)]));
    // Slots count from 0, so this is the fourth one. In the full squad it already holds character
    // 3, which shows that the chooser opens for a filled slot too.
    f.Tap(f.Obj("Slot3"));
    ASSERT_TRUE(f.Obj("CardSelection").activeInHierarchy());
    // The tapped slot's index is kept by two separate objects, and both must agree on it.
    EXPECT_EQ(CharacterSelection::instance(f.game.engine())->selectedCard, 3);
    EXPECT_EQ(ChooseCharacter::instance(f.game.engine())->selectedCard, 3);
    EXPECT_EQ(ChooserIcons(f), c.listed);
    f.game.RunFor(0.05);
    EXPECT_EQ(f.Obj("EmptyHint").activeSelf(), c.listed.empty()) << "the chooser says why it is empty, only then";
    // Each button: 200 by 250, blue, the picture and the character's name inside.
    for (Transform* t : f.Obj("CharacterListContent").transform().children()) {
      auto& b = t->gameObject();
      EXPECT_EQ(b.GetComponent<RectTransform>()->sizeDelta, glm::vec2(200, 250));
      EXPECT_EQ(b.GetComponent<Image>()->color, glm::vec4(0, 0, 1, 1));
      EXPECT_EQ(t->GetChild(0)->GetChild(0)->gameObject().GetComponent<Text>()->font, "Arial.ttf");
    }
    f.Tap(f.Obj("CloseChooser"));
    EXPECT_FALSE(f.Obj("CardSelection").activeInHierarchy());
    // The chooser is closed first, then Back leaves the Squad screen itself.
    f.Tap(f.Under("SquadScreen", "TitleBar/BackButton"));
    EXPECT_TRUE(f.Visible(menu::kCanvasMain));
  }
}

// Each chooser button shows the attack and health its fighter goes into battle with.
TEST(SquadScreenTest, ChooserShowsEachFightersAttackAndHealth) {
  // Character 1 is in the squad and so absent from the expected map, and the only upgrade record
  // belongs to character 2.
  MenuFixture f(Squad({1, 0, 0, 0, 0, 0}), 300,
                R"({"Items":[{"id":1,"player_id":42,"character_id":2,"defaultMaxHealth":130,"defaultHitValue":12}]})");
  OpenSquad(f);
  f.Tap(f.Obj("Slot1"));
  f.game.RunFrames(1);
  // Reads the texts afresh on each call, keyed by picture name, so the same check serves before
  // and after the upgrade.
  auto stats = [&f] {
    std::map<std::string, std::string> out;
    for (Transform* t : f.Obj("CharacterListContent").transform().children()) {
      if (t->gameObject().destroyRequested()) continue;
      Transform* icon = t->GetChild(0);
      out[icon->gameObject().GetComponent<Image>()->spriteName] =
          icon->Find("Stats")->gameObject().GetComponent<Text>()->text;
    }
    return out;
  };
  // Character 2 with the player's upgrade record, the others with the catalog's values.
  EXPECT_EQ(stats(), (std::map<std::string, std::string>{{"CharIcon/Card2", "ATK 12   HP 130"},
                                                         {"CharIcon/Card3", "ATK 10   HP 100"},
                                                         {"CharIcon/Card4", "ATK 10   HP 100"},
                                                         {"CharIcon/Card5", "ATK 10   HP 100"},
                                                         {"CharIcon/Card6", "ATK 10   HP 100"}}));
  // An upgrade bought meanwhile shows on the open chooser.
  auto* db = CharacterDatabase::instance(f.game.engine()).get();
  // The record is swapped straight in the database with no request: attack goes from 12 to 13 and
  // health stays 130. One frame must be enough for the open chooser to follow.
  db->characterAdditionalStats = JsonHelper::FromJson<CharacterStatus>(
      R"({"Items":[{"id":1,"player_id":42,"character_id":2,"defaultMaxHealth":130,"defaultHitValue":13}]})");
  f.game.RunFrames(1);
  EXPECT_EQ(stats().at("CharIcon/Card2"), "ATK 13   HP 130");
}

// Holds the catalog back while the squad is already known, then delivers it by hand, so the list's
// waiting can be seen apart from the squad's loading.
TEST(SquadScreenTest, ListWaitsForTheCatalogAndRebuildsWithoutDuplicates) {
  MenuFixture f(Squad({1, 2, 3, 0, 0, 0}));
  f.stub.Reply("/players/getcharacters", StubReply::Hang());
  // Loaded directly rather than through Open(), which waits for the scene-start requests to be
  // answered; the hanging catalog request would get in its way.
  f.game.LoadScene(kMenuScene);
  ASSERT_TRUE(f.RunUntil([&] { return CardDatabase::instance(f.game.engine())->DB_LOADED; }));
  f.game.RunFor(3.0);
  // Looking once a second for three seconds gives at least two log lines; the lower bound leaves
  // room for where the first look falls.
  EXPECT_GE(f.game.CountLogged("still loadCharacters"), 2);
  EXPECT_TRUE(ChooserIcons(f).empty());
  auto* db = CharacterDatabase::instance(f.game.engine()).get();
  // The characters and the flag are set with no frame between them, so the waiting loader never
  // meets one without the other.
  db->characters = JsonHelper::FromJson<Character>(CharacterDatabase::BuiltInCatalogJson());
  db->DB_LOADED = true;
  f.game.RunFor(1.1);
  EXPECT_EQ(ChooserIcons(f).size(), 3u);
  // Two rebuilds with no frame between them: the second starts before the first has had a frame to
  // finish, and the list must still hold each character once.
  CardLoader::instance(f.game.engine())->ReInit();
  CardLoader::instance(f.game.engine())->ReInit();
  f.game.RunFrames(1);
  EXPECT_EQ(ChooserIcons(f), (std::vector<std::string>{"CharIcon/Card4", "CharIcon/Card5", "CharIcon/Card6"}));
  // This count includes buttons that ChooserIcons skips as marked for destruction, so 3 proves
  // that the old ones are really gone.
  EXPECT_EQ(f.Obj("CharacterListContent").transform().childCount(), 3);
}

TEST(SquadScreenTest, TappingACharacterSubmitsTheSquadAndTheSlotPictureFollowsTheReply) {
  struct Case {
    const char* what;
    StubReply reply;
    const char* picture;
    std::vector<std::string> listed;
  };
  const std::vector<Case> cases = {
      {"accepted", StubReply::Json(R"({"ok":true})"), "CharIcon/card4", {"CharIcon/Card5", "CharIcon/Card6"}},
      {"refused", StubReply::Status(500), "CharIcon/card0", {"CharIcon/Card4", "CharIcon/Card5", "CharIcon/Card6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MenuFixture f(Squad({1, 2, 3, 0, 0, 0}));
    // The 300 ms delay opens a gap between the tap and the answer in which the old slot picture
    // can be checked. The reply is copied because the case is const.
    StubReply late = c.reply;
    late.delay = std::chrono::milliseconds(300);
    f.stub.Reply("/players/card/submit/", late);
    OpenSquad(f);
    f.Tap(f.Obj("Slot3"));
    // With 1, 2 and 3 in the squad, the first button is character 4.
    auto* first = CardLoader::instance(f.game.engine())->children.at(0).get();
    ASSERT_NE(first, nullptr);
    f.Tap(*first);  // character 4
    EXPECT_TRUE(f.game.Logged("ButtonClicked 4"));
    EXPECT_FALSE(f.Obj("CardSelection").activeInHierarchy());
    EXPECT_EQ(SlotPicture(f, 3), "CharIcon/card0");  // the reply is still on its way
    ASSERT_TRUE(f.Settle());
    ASSERT_EQ(f.stub.CountTo("/players/card/submit/"), 1);
    const auto sent = f.stub.requestsTo("/players/card/submit/").at(0);
    // A change to one slot sends the whole squad, all six cards and then the player id.
    EXPECT_EQ(sent.FieldNames(),
              (std::vector<std::string>{"card_0", "card_1", "card_2", "card_3", "card_4", "card_5", "player_id"}));
    EXPECT_EQ(sent.Field("card_3"), "4");
    EXPECT_EQ(sent.Field("player_id"), "42");
    // The stored card is 4 in both cases; only the slot picture and the chooser's list depend on
    // the server's answer.
    EXPECT_EQ(f.prefs->GetInt(keys::Card(3)), 4);
    EXPECT_EQ(SlotPicture(f, 3), c.picture);
    EXPECT_EQ(ChooserIcons(f), c.listed);
  }
}

}  // namespace
}  // namespace brawl

namespace brawl {
namespace {

// Escape on the open chooser closes the chooser, not the Squad screen under it; then the screen's Back; then, with
// nothing left to close, the menu asks whether to quit, and Escape there closes the question again.
TEST(SquadScreenTest, EscapeClosesTheTopLayerFirstAndAsksBeforeQuitting) {
  // One card and five empty slots: tapping Slot1 opens the chooser over the Squad screen, which
  // gives Escape two layers to close.
  MenuFixture f(Squad({1, 0, 0, 0, 0, 0}));
  OpenSquad(f);
  f.Tap(f.Obj("Slot1"));
  ASSERT_TRUE(f.Obj("CardSelection").activeInHierarchy());
  PressEscape(f.game.engine());
  f.game.RunFrames(1);
  EXPECT_FALSE(f.Obj("CardSelection").activeInHierarchy());
  EXPECT_TRUE(f.Visible("SquadScreen"));
  PressEscape(f.game.engine());
  f.game.RunFor(1.0);
  EXPECT_FALSE(f.Visible("SquadScreen"));
  EXPECT_TRUE(f.Visible(menu::kCanvasMain));
  // The Escape that closed the Squad screen must not raise the quit question as well.
  EXPECT_FALSE(f.Obj(menu::kQuitPanel).activeSelf());
  PressEscape(f.game.engine());
  // Checked without running a frame, so the question must open and close within the PressEscape
  // call itself.
  EXPECT_TRUE(f.Obj(menu::kQuitPanel).activeSelf());
  PressEscape(f.game.engine());
  EXPECT_FALSE(f.Obj(menu::kQuitPanel).activeSelf());
  EXPECT_FALSE(f.game->quitRequested());
  // The question was just dismissed, so it is raised again to reach its quit button.
  PressEscape(f.game.engine());
  f.Tap(f.Obj(menu::kQuitButton));
  EXPECT_TRUE(f.game->quitRequested());
}

}  // namespace
}  // namespace brawl
