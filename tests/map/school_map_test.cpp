// The school map as laid out: markers pressed through the pointer, the information panel, the attack.
#include <gtest/gtest.h>

#include "account/offline.h"
#include "content/map/map_scene.h"
#include "content/menu/menu_fixture.h"
#include "map/map_fixture.h"
#include "map/map_manger.h"
#include "map/squad_check.h"
#include "platform/render/camera.h"

namespace brawl {
namespace {

using testing::MapFixture;
using testing::StubReply;

// School 3 is the player's (id 7); the others belong to Budi (8) and Sari (9); 12 has no marker in the layout.
constexpr const char* kSchools = R"({"Items":[
  {"id":1,"player_id":8,"name":"SMA Negeri 1","owned_since":"","player_name":"Budi"},
  {"id":2,"player_id":9,"name":"SMA Harapan Bangsa","owned_since":"","player_name":"Sari"},
  {"id":3,"player_id":7,"name":"SMA Pelita","owned_since":"","player_name":"Me"},
  {"id":2,"player_id":8,"name":"Second of id 2","owned_since":"","player_name":"Budi"},
  {"id":12,"player_id":9,"name":"SMK Baru","owned_since":"","player_name":"Sari"}]})";

struct MapScene : MapFixture {
  explicit MapScene(const std::string& schools, int coin = 300) : MapScene(StubReply::Json(schools), coin) {}
  MapScene(StubReply schools, int coin) {
    SignedIn(7, coin);
    stub.Reply("/players/getschools", std::move(schools));
    AddGameManager();
    RegisterMapScene(game.engine());
    game.LoadScene(kMapScene);
  }
  SchoolObject* Marker(int id) {
    for (auto* m : game->FindObjectsOfType<SchoolObject>())
      if (m->school_id == id) return m;
    return nullptr;
  }
  bool Loaded() {
    return RunUntil([&] { return Marker(1) && Marker(1)->school.has_value(); });
  }
  void TapMarker(int id) {
    glm::vec3 p = Camera::main(game.engine())->WorldToScreenPoint(Marker(id)->transform().position());
    Tap(glm::vec2(p.x, p.y));
  }
  GameObject& Panel() { return *game.Find(map::kSchoolInfo); }
  std::string PanelText(const char* name) { return game.Find(name)->GetComponent<Text>()->text; }
};

TEST(SchoolMapTest, MarkersShowEverySchoolWithItsOwnerTheFirstOfTwoWithOneId) {
  MapScene s(kSchools);
  ASSERT_TRUE(s.Loaded());
  EXPECT_EQ(s.stub.requestsTo("/players/getschools").at(0).method, "GET");
  EXPECT_TRUE(s.game.Logged(kSchools));
  auto* second = s.Marker(2);
  EXPECT_EQ(second->school_name->text, "SMA Harapan Bangsa");
  EXPECT_EQ(second->owner->text, "Sari");
  // A school the layout has no marker for gets one of its own.
  ASSERT_TRUE(s.RunUntil([&] { return s.Marker(12) && s.Marker(12)->school.has_value(); }));
  EXPECT_EQ(s.Marker(12)->owner->text, "Sari");
  // Markers without a school keep their layout labels.
  ASSERT_TRUE(s.RunUntil([&] { return s.game.CountLogged("SCHOOL NULL") == 7; }));
  EXPECT_EQ(s.Marker(4)->school_name->text, "...");
}

// Pressing a marker: the own school only tells the player so; another opens the panel and stores the choice.
TEST(SchoolMapTest, PressingOwnSchoolShowsAMessageAndAnotherOpensThePanel) {
  struct Case {
    int school;
    bool panel;
    std::string message;
    int storedSchool, storedOwner;
    std::string mode;
  } cases[] = {
      {3, false, "The Area is yours \r\n sudah kamu kuasai", 5, 6, "random"},
      {2, true, "", 2, 9, "school"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.school);
    MapScene s(kSchools);
    s.prefs->SetInt(keys::kLastSelectedSchool, 5);
    s.prefs->SetInt(keys::kLastSelectedSchoolPlayerId, 6);
    ASSERT_TRUE(s.Loaded());
    ASSERT_TRUE(s.RunUntil([&] { return s.Marker(c.school)->school.has_value(); }));
    s.TapMarker(c.school);
    EXPECT_EQ(s.Panel().activeSelf(), c.panel);
    EXPECT_EQ(s.Message(), c.message);
    EXPECT_EQ(s.prefs->GetInt(keys::kLastSelectedSchool), c.storedSchool);
    EXPECT_EQ(s.prefs->GetInt(keys::kLastSelectedSchoolPlayerId), c.storedOwner);
    EXPECT_EQ(GameManager::instance(s.game.engine())->GetGameMode(), c.mode);
    if (c.panel) {
      EXPECT_EQ(s.PanelText(map::kSchoolInfoName), "SMA Harapan Bangsa");
      EXPECT_EQ(s.PanelText(map::kSchoolInfoOwner), "Sari");
      EXPECT_TRUE(s.game.Logged("OnMouseDown 2 player_id 9"));
    }
  }
}

// The panel shows who defends the school, from the request the battle makes, and what the attack moves.
TEST(SchoolMapTest, PanelShowsTheDefendingSquadAndTheStakes) {
  const std::string opponent =
      R"({"cards":{"id":1,"player_id":9,"card_0":3,"card_1":0,"card_2":5,"card_3":0,"card_4":0,"card_5":1},)"
      R"("position":{"id":1,"player_id":9},"character_status":"{\"Items\":[]}"})";
  struct Case {
    const char* what;
    StubReply reply;
    std::string note;
    std::vector<std::string> portraits;  // empty: none shown
  };
  // Answered late, so that the panel is surely seen before the answer.
  StubReply answered = StubReply::Json(opponent);
  answered.delay = std::chrono::milliseconds(500);
  StubReply refused = StubReply::Status(500);
  refused.delay = std::chrono::milliseconds(500);
  const std::vector<Case> cases = {
      {"answered",
       answered,
       "Defenders",
       {"CharIcon/card3", "CharIcon/card0", "CharIcon/card5", "CharIcon/card0", "CharIcon/card0", "CharIcon/card1"}},
      {"refused", refused, MapManger::kDefendersUnknown, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapScene s(kSchools);
    s.stub.Reply("/players/getmusuhdata", c.reply);
    ASSERT_TRUE(s.Loaded());
    ASSERT_TRUE(s.RunUntil([&] { return s.Marker(2)->school.has_value(); }));
    s.TapMarker(2);
    ASSERT_TRUE(s.Panel().activeSelf());
    EXPECT_EQ(s.PanelText(map::kSchoolStakes), "Win: +100 coins and the school is yours\nLoss: up to -50 coins");
    EXPECT_EQ(s.PanelText(map::kSchoolDefendersNote), MapManger::kDefendersLoading);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.stub.CountTo("/players/getmusuhdata"), 1);
    EXPECT_EQ(s.stub.requestsTo("/players/getmusuhdata").at(0).Field("player_id"), "9");
    EXPECT_EQ(s.PanelText(map::kSchoolDefendersNote), c.note);
    std::vector<std::string> shown;
    for (int slot = 0; slot < 6; ++slot)
      if (GameObject* p = s.game.Find(map::kSchoolDefenderPrefix + std::to_string(slot)); p && p->activeSelf())
        shown.push_back(p->GetComponent<Image>()->spriteName);
    EXPECT_EQ(shown, c.portraits);
  }
}

TEST(SchoolMapTest, AttackNeedsFiftyCoinsAndASquadAndCloseAndBackWork) {
  struct Case {
    int coin;
    bool squad;
    int scene;
    std::string message;
  } cases[] = {
      {49, true, kMapScene, "Not enough coin"}, {50, false, kMapScene, kEmptySquadMapMessage}, {50, true, 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    MapScene s(kSchools, c.coin);
    if (!c.squad) s.prefs->DeleteKey(keys::Card(0));
    ASSERT_TRUE(s.Loaded());
    s.TapMarker(1);
    ASSERT_TRUE(s.Panel().activeSelf());
    s.Tap(*s.game.Find(map::kAttackButton));
    EXPECT_EQ(s.game->activeSceneIndex(), c.scene);
    EXPECT_EQ(s.Message(), c.message);
    if (c.scene != kMapScene) continue;
    // Too few coins: the player stays on the map with the panel open, and can close it and go back.
    EXPECT_TRUE(s.Panel().activeSelf());
    s.game.Find("AlertPanel")->SetActive(false);
    s.game.Find("MessageCanvas")->SetActive(false);
    s.Tap(*s.game.Find(map::kCloseButton));
    EXPECT_FALSE(s.Panel().activeSelf());
    s.game->RegisterScene(0, "Menu", [](Engine&) {});
    s.Tap(*s.game.Find(map::kBackButton));
    EXPECT_EQ(s.game->activeSceneIndex(), 0);
  }
}

TEST(SchoolMapTest, AnEmptyListLoadsAndEveryMarkerLogsSchoolNullAndIgnoresPresses) {
  MapScene s(R"({"Items":[]})");
  ASSERT_TRUE(s.RunUntil([&] { return s.game.CountLogged("SCHOOL NULL") == 10; }));
  EXPECT_TRUE(MapManger::instance(s.game.engine())->DB_LOADED);
  s.TapMarker(1);
  EXPECT_FALSE(s.Panel().activeSelf());
  EXPECT_FALSE(s.prefs->HasKey(keys::kLastSelectedSchool));
}

TEST(SchoolMapTest, AFailedLoadKeepsTheMarkersWaitingSaysOfflineAndLoadsOnceTheServerAnswers) {
  MapScene s(StubReply::Status(500), 300);
  ASSERT_TRUE(s.Settle());
  s.game.RunFor(3);
  EXPECT_TRUE(s.game.LoggedContaining("_getFromDB network error "));
  EXPECT_FALSE(MapManger::instance(s.game.engine())->DB_LOADED);
  EXPECT_FALSE(s.Marker(1)->school.has_value());
  EXPECT_TRUE(MapManger::instance(s.game.engine())->offline());
  EXPECT_EQ(s.Message(), std::string("Map: ") + kOfflineRetrying);
  s.stub.Reply("/players/getschools", StubReply::Json(kSchools));
  ASSERT_TRUE(s.Loaded());  // asked again a few seconds later
  EXPECT_FALSE(MapManger::instance(s.game.engine())->offline());
  EXPECT_EQ(s.Message(), "");
}

// Refused on the map for an empty squad, the message offers "Open Squad", which loads the menu with the Squad screen
// open over the main menu. The ask is spent once taken: the menu entered again starts on the main menu. Another
// message on the map offers no such way.
TEST(SchoolMapTest, TheEmptySquadMessageOpensTheSquadScreenOnTheMenu) {
  testing::MenuFixture f;  // a returning player whose six slots are empty
  f.stub.Reply("/players/getschools", StubReply::Json(kSchools));
  RegisterMapScene(f.game.engine());
  ASSERT_TRUE(f.Open());
  ASSERT_TRUE(f.Visible(menu::kCanvasMain));
  f.game.LoadScene(kMapScene);
  auto marker = [&]() -> SchoolObject* {
    for (auto* m : f.game->FindObjectsOfType<SchoolObject>())
      if (m->school_id == 1 && m->school) return m;
    return nullptr;
  };
  ASSERT_TRUE(f.RunUntil([&] { return marker() != nullptr; }));
  auto attack = [&] {
    const glm::vec3 p = Camera::main(f.game.engine())->WorldToScreenPoint(marker()->transform().position());
    f.pointer.MoveTo({p.x, p.y});
    f.pointer.Press({p.x, p.y});
    f.game.RunFrames(1);
    f.pointer.Release();
    f.game.RunFrames(1);
    f.Tap(f.Obj(map::kAttackButton));
  };
  GameManager* gm = GameManager::instance(f.game.engine()).get();
  gm->DisplayMessage("Not enough coin");
  f.game.RunFrames(1);
  EXPECT_FALSE(f.Obj(kOpenSquadButton).activeInHierarchy());
  gm->HideMessage();

  attack();
  EXPECT_EQ(f.game->activeSceneIndex(), kMapScene);
  EXPECT_EQ(f.Obj(menu::kMessageText).GetComponent<Text>()->text, kEmptySquadMapMessage);
  ASSERT_TRUE(f.Obj(kOpenSquadButton).activeInHierarchy());
  EXPECT_EQ(f.Under(kOpenSquadButton, "Text").GetComponent<Text>()->text, "Open Squad");
  f.Tap(f.Obj(kOpenSquadButton));
  f.game.RunFrames(3);
  EXPECT_EQ(f.game->activeSceneIndex(), kMenuScene);
  EXPECT_FALSE(f.Obj(menu::kAlertPanel).activeInHierarchy());
  EXPECT_TRUE(f.Visible("SquadScreen"));
  EXPECT_FALSE(f.Visible(menu::kCanvasMain));
  EXPECT_EQ(f.game.Find(kOpenSquadButton), nullptr) << "the map's control went with the map";

  ASSERT_TRUE(f.Open());
  EXPECT_TRUE(f.Visible(menu::kCanvasMain));
  EXPECT_FALSE(f.Visible("SquadScreen"));
}

}  // namespace
}  // namespace brawl
