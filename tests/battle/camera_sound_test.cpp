// Battle camera follow rule and the sound players.
#include <gtest/gtest.h>

#include "collection/audio_helper.h"
#include "battle/audio_player.h"
#include "battle/camera_control.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using testing::TestGame;

// Checks the camera's follow step and when each sound may start. CameraRig puts the camera at z
// -30 and the followed object at z -5 and links both to a CameraControl, with the frame length as
// a parameter because the step depends on it; nothing moves until a test sets GameStart. Sounds
// builds a player with a chosen number of hit sources, and its tests compare play counts as clip
// lengths pass. The last test uses neither and wires an AudioHelper itself.
struct CameraRig {
  TestGame game;
  CameraControl* control;
  GameObject* cam;
  GameObject* player;
  explicit CameraRig(double frame = 0.02)
      : game([&] {
          auto o = testing::TestOptions();
          o.frameSeconds = frame;
          return o;
        }()) {
    cam = &game->CreateObject("BattleCamera");
    cam->transform().SetPosition({1, 12, -30});
    player = &game->CreateObject("hero");
    player->transform().SetPosition({0, 0, -5});
    control = game->CreateObject("CameraControl").AddComponent<CameraControl>();
    control->CamTransform = Ref<GameObject>(cam);
    control->Player = Ref<GameObject>(player);
    control->followspeed = 2;
  }
};

TEST(CameraControl, StillUntilGameStartThenClosesFourPercentPerFrame) {
  CameraRig rig;
  // Three seconds pass with move already true, which shows that GameStart alone holds the camera
  // back.
  rig.game.RunFor(3.0);
  EXPECT_EQ(rig.cam->transform().position(), glm::vec3(1, 12, -30));
  EXPECT_TRUE(rig.control->move);
  rig.control->GameStart = true;
  // A frame of 0.02 seconds times followspeed 2 gives the 4 %, so z goes from -30 to -29.4.
  rig.game.RunFrames(1);
  // Target z is -5 - 10 = -15: the gap of 15 shrinks by 4 %.
  EXPECT_NEAR(rig.cam->transform().position().z, -30 + 15 * 0.04f, 1e-4f);
  EXPECT_FLOAT_EQ(rig.cam->transform().position().x, 1);
  EXPECT_FLOAT_EQ(rig.cam->transform().position().y, 12);
  // Sideways motion of the followed object does not move the camera sideways.
  rig.player->transform().SetPosition({20, 0, -5});
  rig.game.RunFor(10.0);
  // Each of about 500 frames leaves 96 % of the gap, so what remains is far below the tolerance.
  EXPECT_NEAR(rig.cam->transform().position().z, -15, 1e-3f);
  EXPECT_FLOAT_EQ(rig.cam->transform().position().x, 1);
}

TEST(CameraControl, HalfSecondFrameLandsExactlyAndInactiveCameraStays) {
  // 0.5 seconds times followspeed 2 is a fraction of exactly 1, so one frame closes the whole gap
  // and the position can be compared without tolerance.
  CameraRig rig(0.5);
  rig.control->GameStart = true;
  rig.game.RunFrames(1);
  EXPECT_EQ(rig.cam->transform().position(), glm::vec3(1, 12, -15));
  rig.cam->SetActive(false);
  // An active camera would now head for z 10 - 10 = 0, so staying at -15 shows that the step was
  // skipped.
  rig.player->transform().SetPosition({0, 0, 10});
  rig.game.RunFrames(2);
  EXPECT_EQ(rig.cam->transform().position().z, -15);
  // The frame must get by without a followed object, and it must not switch move back on.
  rig.control->Player = nullptr;
  rig.control->move = false;
  rig.game.RunFrames(1);
  EXPECT_FALSE(rig.control->move);
}

TEST(CameraControl, FirstClaimsInstanceAndListIsShared) {
  TestGame game;
  auto* first = game->CreateObject("a").AddComponent<CameraControl>();
  // A later component must not take the instance over from the first.
  game->CreateObject("b").AddComponent<CameraControl>();
  EXPECT_EQ(CameraControl::instance(game.engine()).get(), first);
  auto list = std::make_shared<CameraControl::TransformList>();
  // The list is handed over while empty, hence the 0 in the log. The entry added afterwards shows
  // up in players(), so the control holds the same list and not a copy.
  first->AddPlayersTransform(list);
  list->push_back(Ref<GameObject>(&game->CreateObject("p")));
  EXPECT_EQ(first->players()->size(), 1u);
  EXPECT_TRUE(game.Logged("AddPlayersTransform 0"));
}

struct Sounds {
  TestGame game;
  AudioPlayer* player;
  std::vector<AudioSource*> hits;
  explicit Sounds(int hitSources) {
    auto& o = game->CreateObject("AudioPlayer");
    player = o.AddComponent<AudioPlayer>();
    auto make = [&](double len) {
      auto* s = o.AddComponent<AudioSource>();
      s->clip = std::make_shared<AudioClip>(AudioClip{"c", len});
      return s;
    };
    player->serang = Ref<AudioSource>(make(2));
    player->ticker = Ref<AudioSource>(make(0.5));
    player->majuin = Ref<AudioSource>(make(2));
    for (int i = 0; i < hitSources; ++i) {
      hits.push_back(make(1.0));
      player->hitted.emplace_back(hits.back());
    }
  }
};

TEST(AudioPlayer, CallsPlayOnceTicksRestart) {
  Sounds s(1);
  s.player->Playserang();
  s.player->Playserang();
  EXPECT_EQ(s.player->serang->playCount(), 1u);
  s.player->Charge();
  s.player->Playmajuin();
  // Charge and Playmajuin together leave one start on this source.
  EXPECT_EQ(s.player->majuin->playCount(), 1u);
  for (int i = 0; i < 10; ++i) {
    s.player->PlayTicker();
    // The ticker clip lasts 0.5 seconds and has ended before the next call, so ten calls make ten
    // starts.
    s.game.RunFor(1.0);
  }
  EXPECT_EQ(s.player->ticker->playCount(), 10u);
}

TEST(AudioPlayer, HitSoundIsNeverCutOff) {
  {
    Sounds s(1);
    s.player->Playhitted();
    s.player->Playhitted();  // the only source is busy: silent
    EXPECT_EQ(s.hits[0]->playCount(), 1u);
  }
  {
    // Two sources and many hits inside one clip length: each source starts at most once.
    Sounds s(2);
    for (int i = 0; i < 20; ++i) s.player->Playhitted();
    // Which source a hit uses is left open, so each one is given an upper limit and not an exact
    // count.
    EXPECT_LE(s.hits[0]->playCount(), 1u);
    EXPECT_LE(s.hits[1]->playCount(), 1u);
    const auto before = s.hits[0]->playCount() + s.hits[1]->playCount();
    s.game.RunFor(1.1);  // both clips have ended
    s.player->Playhitted();
    // Both sources are free again, so one more hit adds exactly one start, whichever source takes
    // it. That is why the sum is compared.
    EXPECT_EQ(s.hits[0]->playCount() + s.hits[1]->playCount(), before + 1);
  }
  {
    Sounds s(0);
    s.player->Playhitted();  // a layout without hit sounds stays silent
  }
}

TEST(AudioHelper, PlaysByExactName) {
  TestGame game;
  auto& o = game->CreateObject("AudioHelper");
  auto* helper = o.AddComponent<AudioHelper>();
  auto make = [&] {
    auto* s = o.AddComponent<AudioSource>();
    s->clip = std::make_shared<AudioClip>(AudioClip{"c", 1});
    return Ref<AudioSource>(s);
  };
  helper->reward = make();
  helper->errorAudio = make();
  helper->defaultAudio = make();
  // The figures are running totals over the cases, not starts per case. Names are case-sensitive:
  // "Reward" misses the reward sound and goes to the default one, and so does the empty name,
  // which brings that total to 2.
  struct Case {
    const char* name;
    int reward, error, other;
  } cases[] = {{"reward", 1, 0, 0}, {"error", 1, 1, 0}, {"Reward", 1, 1, 1}, {"", 1, 1, 2}};
  for (auto& c : cases) {
    helper->PlayAudio(c.name);
    EXPECT_EQ(helper->reward->playCount(), static_cast<unsigned>(c.reward)) << c.name;
    EXPECT_EQ(helper->errorAudio->playCount(), static_cast<unsigned>(c.error)) << c.name;
    EXPECT_EQ(helper->defaultAudio->playCount(), static_cast<unsigned>(c.other)) << c.name;
  }
  EXPECT_EQ(AudioHelper::instance(game.engine()).get(), helper);
}

}  // namespace
}  // namespace brawl
