// The lobby's controls and log lines, scene following and the shared scene, with real devices meeting through
// the room service.
#include <gtest/gtest.h>

#include <cmath>

#include "content/main/main_scene.h"
#include "content/main/shared_playground.h"
#include "platform/render/camera.h"
#include "lobby/room_fixture.h"

namespace brawl::testing {
namespace {

constexpr const char* kFirstLine = "Master: True | Players In Room: 1 | RoomName: morvane Region: local";
constexpr const char* kSecondLine = "Master: False | Players In Room: 2 | RoomName: morvane Region: local";

bool Enter(Device& d, std::vector<Device*> all) {
  if (!d.Press("ConnectButton")) return false;
  if (!RunAll(all, [&] { return d.client().IsConnected(); })) return false;
  if (!d.Press("JoinButton")) return false;
  return RunAll(all, [&] { return d.client().InRoom(); });
}

TEST(Lobby, FirstInIsMasterAndTakesTheRoomToMainTheNextFollows) {
  ServiceThread service;
  Device a(service.port()), b(service.port());
  ASSERT_TRUE(Enter(a, {&a, &b}));
  EXPECT_TRUE(a.game().Logged("Connected to Master!"));
  EXPECT_TRUE(a.game().Logged(kFirstLine));
  ASSERT_TRUE(RunAll({&a, &b}, [&] { return a.engine().activeSceneName() == "Main"; }));
  const int generation = a.engine().sceneGeneration();

  ASSERT_TRUE(Enter(b, {&a, &b}));
  EXPECT_TRUE(b.game().Logged(kSecondLine));
  ASSERT_TRUE(RunAll({&a, &b}, [&] { return b.engine().activeSceneName() == "Main"; }));
  EXPECT_EQ(b.engine().sceneGeneration(), generation) << "the follower loads Main once";
  // The master, already in Main, is not taken there again; both see the same nickname.
  RunAll(
      {&a, &b}, [] { return false; }, 20);
  EXPECT_EQ(a.engine().sceneGeneration(), generation);
  EXPECT_EQ(a.game().CountLogged(kFirstLine), 1);
  ASSERT_NE(b.client().CurrentRoom(), nullptr);
  for (auto& p : b.client().CurrentRoom()->players) EXPECT_EQ(p.nickName, "PlayerName");
  // The manager outlived the lobby scene.
  EXPECT_NE(a.manager(), nullptr);
  EXPECT_NE(b.manager(), nullptr);
}

TEST(Lobby, MasterAlreadyInMainDoesNotLoadItAgain) {
  ServiceThread service;
  Device a(service.port());
  a.engine().Service<RoomClient>();
  // The manager survives the load of Main; the room is entered from there.
  a.game().RunFrames(2);
  a.engine().LoadScene("Main");
  a.game().RunFrames(2);
  ASSERT_NE(a.manager(), nullptr);
  const int generation = a.engine().sceneGeneration();
  a.manager()->OnClickConnectToMaster();
  ASSERT_TRUE(RunAll({&a}, [&] { return a.client().IsConnected(); }));
  a.manager()->OnClickConnectToRoom();
  ASSERT_TRUE(RunAll({&a}, [&] { return a.client().InRoom(); }));
  a.game().RunFrames(5);
  EXPECT_TRUE(a.game().Logged(kFirstLine));
  EXPECT_EQ(a.engine().sceneGeneration(), generation);
}

TEST(Lobby, MasterLeavingMakesTheOtherMemberMaster) {
  ServiceThread service;
  Device a(service.port()), b(service.port());
  ASSERT_TRUE(Enter(a, {&a, &b}));
  ASSERT_TRUE(Enter(b, {&a, &b}));
  EXPECT_FALSE(b.client().IsMasterClient());
  a.client().Disconnect();
  ASSERT_TRUE(RunAll({&a, &b}, [&] { return b.client().IsMasterClient(); }));
  EXPECT_EQ(b.client().CurrentRoom()->playerCount(), 1);
  EXPECT_TRUE(a.game().Logged("ClientClosed"));
}

TEST(Lobby, AnotherGameVersionMeetsNobody) {
  ServiceThread service;
  Device a(service.port()), c(service.port(), "v2");
  ASSERT_TRUE(Enter(a, {&a, &c}));
  ASSERT_TRUE(Enter(c, {&a, &c}));
  EXPECT_TRUE(c.game().Logged(kFirstLine));
  EXPECT_EQ(a.client().CurrentRoom()->playerCount(), 1);
  EXPECT_TRUE(c.client().IsMasterClient());
}

TEST(Lobby, JoinBeforeConnectDoesNothing) {
  ServiceThread service;
  Device a(service.port());
  const auto before = a.game().LogTexts().size();
  ASSERT_TRUE(a.Press("JoinButton"));
  RunAll(
      {&a}, [] { return false; }, 20);
  EXPECT_FALSE(a.client().IsConnected());
  EXPECT_FALSE(a.client().IsConnecting());
  EXPECT_FALSE(a.client().InRoom());
  EXPECT_EQ(a.game().LogTexts().size(), before);
  EXPECT_EQ(service.service().counters().connections, 0);
  auto stateText = [&] { return a.game().Find("LobbyState")->GetComponent<Text>()->text; };
  EXPECT_EQ(stateText(), "Not connected");
  // The press does nothing, but the screen says why.
  EXPECT_EQ(a.game().Find("LobbyRefusal")->GetComponent<Text>()->text,
            "Connect first: joining the room needs a connection.");
  ASSERT_TRUE(a.Press("ConnectButton"));
  ASSERT_TRUE(RunAll({&a}, [&] { return a.client().IsConnected(); }));
  a.game().RunFrames(1);
  EXPECT_EQ(stateText(), "Connected (local)");
}

TEST(Lobby, DroppedConnectionLogsItsCauseAndStaysDown) {
  auto service = std::make_unique<ServiceThread>();
  Device a(service->port());
  ASSERT_TRUE(Enter(a, {&a}));
  service.reset();  // the service goes away under the member
  ASSERT_TRUE(RunAll({&a}, [&] { return !a.client().IsConnected(); }));
  EXPECT_TRUE(a.game().Logged("ServerClosed"));
  RunAll(
      {&a}, [] { return false; }, 50);
  EXPECT_FALSE(a.client().IsConnecting());
  EXPECT_FALSE(a.client().IsConnected());
  EXPECT_EQ(a.game().CountLogged("ServerClosed"), 1);
}

TEST(Lobby, UnreachableServiceIsAConnectFailure) {
  int port = 0;
  {
    ServiceThread gone;  // a port that was free a moment ago and is closed now
    port = gone.port();
  }
  Device a(port);
  ASSERT_TRUE(a.Press("ConnectButton"));
  ASSERT_TRUE(RunAll({&a}, [&] { return a.client().lastCause() != DisconnectCause::None; }));
  EXPECT_TRUE(a.game().Logged("ConnectFailed"));
}

TEST(SharedScene, EachMemberSeesTheOthersFighterMoveSmoothlyAndLeavingRemovesIt) {
  ServiceThread service;
  Device a(service.port()), b(service.port());
  ASSERT_TRUE(Enter(a, {&a, &b}));
  ASSERT_TRUE(Enter(b, {&a, &b}));
  ASSERT_TRUE(RunAll({&a, &b},
                     [&] { return a.engine().activeSceneName() == "Main" && b.engine().activeSceneName() == "Main"; }));
  auto playground = [](Device& d) { return d.engine().FindObjectOfType<SharedPlayground>(); };
  const auto actorA = a.client().localActor(), actorB = b.client().localActor();
  ASSERT_TRUE(RunAll({&a, &b}, [&] {
    return playground(a) && playground(b) && playground(a)->Remote(actorB) && playground(b)->Remote(actorA);
  }));
  // Watch b's fighter as a sees it for three seconds: it moves, in steps no bigger than its walking speed allows.
  RemoteFighter* seen = playground(a)->Remote(actorB);
  glm::vec3 last = seen->transform().position();
  float biggest = 0;
  bool walked = false;
  for (int i = 0; i < 150; ++i) {
    a.Step();
    b.Step();
    const glm::vec3 p = seen->transform().position();
    biggest = std::max(biggest, glm::length(p - last));
    walked = walked || seen->animState() == 1;
    last = p;
  }
  EXPECT_GT(seen->distanceMoved(), 2.0f);
  EXPECT_GT(seen->received(), 15);
  EXPECT_LT(biggest, 4.0f * 0.02f * 2.5f) << "no jumps between reports";
  EXPECT_TRUE(walked);
  const glm::vec3 own = playground(b)->local()->transform().position();
  EXPECT_LT(glm::length(own - seen->transform().position()), 1.5f) << "shown a little behind, not far off";

  // a's screen names the room and both members, puts a name over each fighter, and its camera keeps its own
  // fighter where it started in the frame however far that walked.
  a.Step();
  const std::string roster = a.engine().Find("Members")->GetComponent<Text>()->text;
  EXPECT_NE(roster.find("Room morvane"), std::string::npos) << roster;
  EXPECT_NE(roster.find("2 players"), std::string::npos) << roster;
  EXPECT_NE(roster.find("#" + std::to_string(actorA) + " (you)"), std::string::npos) << roster;
  EXPECT_NE(roster.find("#" + std::to_string(actorB)), std::string::npos) << roster;
  std::vector<std::string> tags;
  for (auto* t : a.engine().FindObjectsOfType<Text>())
    if (t->gameObject().name() == "NameTag" && t->gameObject().activeInHierarchy()) tags.push_back(t->text);
  EXPECT_EQ(tags.size(), 2u);
  const Camera* cam = Camera::main(a.engine());
  const glm::vec3 mine = playground(a)->local()->transform().position();
  EXPECT_LT(glm::length(cam->transform().position() - mine - (kCameraOffset - SpawnPointOf(actorA))), 1.5f);
  EXPECT_GT(glm::length(mine - glm::vec3(SpawnPointOf(actorA))), 1.0f) << "it walked";

  // b goes back to the menu: it leaves the room, and a's copy of its fighter goes.
  ASSERT_TRUE(b.Press(kLeaveButton));
  ASSERT_TRUE(RunAll({&a, &b}, [&] { return playground(a)->Remote(actorB) == nullptr; }));
  EXPECT_FALSE(b.client().InRoom());
  EXPECT_EQ(b.engine().activeSceneName(), "Lobby");
  EXPECT_EQ(a.engine().Find("Member" + std::to_string(actorB)), nullptr);
}

}  // namespace
}  // namespace brawl::testing
