// Six template fighters against six on a flat field, headless and seeded, played out by the real layers.
#include <gtest/gtest.h>

#include "battle/audio_player.h"
#include "battle/character_property.h"
#include "battle/player_property.h"
#include "battle/spawner.h"
#include "content/characters/character_templates.h"
#include "platform/melee/state_machine.h"
#include "platform/physics/physics.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using testing::TestGame;

// What one fight leaves behind, copied out as plain values because the TestGame that Fight builds
// is gone once it returns. Two runs can then be compared field by field.
struct Outcome {
  std::vector<std::string> deaths;  // "char Die" lines in order
  int penyerangDie = 0, bertahanDie = 0;
  double seconds = 0;
  bool decided = false;
  bool fled = false;
  std::vector<glm::vec3> finalPositions;
};

// Builds a new game per call, so nothing carries over between fights. It stops at the first
// wiped-out side or after 120 seconds, and decided tells which of the two happened.
Outcome Fight(std::uint64_t seed, bool withPlayer = false) {
  TestGame game(testing::TestOptions(seed));
  game->log().SetEcho(false);
  Engine& e = game.engine();
  RegisterCharacterTemplates(e);
  auto& ground = e.CreateObject("ground");
  ground.transform().SetPosition({0, -0.5f, 0});
  ground.AddComponent<BoxCollider>()->size = {60, 1, 80};
  auto* spawner = e.CreateObject("Spawner").AddComponent<Spawner>();
  spawner->SetEnabled(false);  // only counts deaths here: no opponent fetch, no countdown
  auto* sound = e.CreateObject("AudioPlayer").AddComponent<AudioPlayer>();
  (void)sound;
  std::vector<FighterBase*> all;
  for (int i = 0; i < 6; ++i) {
    // One draw per pair, used with opposite signs: 0.5 puts the attacker at z = -9.5 and the
    // defender at 9.5. Adding or reordering draws changes the battle that a given seed produces.
    const float jitter = e.random().Range(-1.0f, 1.0f);
    const int card = i + 1;
    const std::string key = "card_" + std::to_string(i);
    // The fourth attacker, at x = -7.5 + 9 = 1.5, is the player controller in place of Card4. The
    // end condition still waits for six dead attackers.
    if (withPlayer && i == 3) {
      GameObject* p = e.Instantiate("Character/PlayerController", {-7.5f + 3 * i, 0, -10 + jitter});
      p->SetName("penyerang_" + key);
      all.push_back(p->GetComponent<PlayerProperty>());
    } else {
      GameObject* a = e.Instantiate("Character/Card" + std::to_string(card), {-7.5f + 3 * i, 0, -10 + jitter});
      a->SetName("penyerang_" + key);
      auto* cp = a->GetComponent<CharacterProperty>();
      spawner->Penyerang.emplace_back(cp);
      cp->SetBecomePenyerang();
      all.push_back(cp);
    }
    // Defender cards run backwards: Card1 faces Card6 at i = 0, and Card6 faces Card1 at i = 5.
    const int defCard = 6 - i;
    GameObject* d = e.Instantiate("Character/Card" + std::to_string(defCard), {-7.5f + 3 * i, 0, 10 - jitter},
                                  glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0)));
    d->SetName("bertahan_idchar_" + std::to_string(defCard));
    auto* cp = d->GetComponent<CharacterProperty>();
    spawner->Bertahan.emplace_back(cp);
    cp->SetBecomeBertahan();
    all.push_back(cp);
  }
  Outcome out;
  const int attackers = 6;
  out.decided = game.RunUntil([&] { return spawner->penyerangDie >= attackers || spawner->bertahanDie >= 6; }, 120);
  out.seconds = game->time().time();
  for (auto& line : game.LogTexts()) {
    if (line.rfind("char Die  ", 0) == 0) out.deaths.push_back(line);
    if (line == "TargetLockMe oke") out.fled = true;
  }
  out.penyerangDie = spawner->penyerangDie;
  out.bertahanDie = spawner->bertahanDie;
  // Dead fighters are read too, so their objects have to stay alive until here. The order is
  // attacker then defender for each i, the same in every run, which makes the lists comparable.
  for (auto* f : all) out.finalPositions.push_back(f->transform().position());
  return out;
}

TEST(Fight, SixAgainstSixEndsWithOneSideWipedOutAndEachDeathReportedOnce) {
  const Outcome a = Fight(11);
  ASSERT_TRUE(a.decided) << "after " << a.seconds << " s: " << a.penyerangDie << " / " << a.bertahanDie;
  EXPECT_LT(a.seconds, 120.0);
  EXPECT_TRUE(a.penyerangDie == 6 || a.bertahanDie == 6);
  EXPECT_EQ(static_cast<int>(a.deaths.size()), a.penyerangDie + a.bertahanDie);
  std::vector<std::string> unique = a.deaths;
  // std::unique only finds equal neighbours, so the copy is sorted first; a.deaths keeps its order
  // of events.
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << "a death was reported twice";
  std::cout << "decided after " << a.seconds << " s, attackers dead " << a.penyerangDie << ", defenders dead "
            << a.bertahanDie << (a.fled ? ", with flights" : "") << "\n";
}

TEST(Fight, SameSeedReplaysTheSameBattle) {
  const Outcome a = Fight(5), b = Fight(5);
  ASSERT_TRUE(a.decided);
  EXPECT_EQ(a.deaths, b.deaths);
  // Times and positions are compared without tolerance, so even a tiny difference between the runs
  // fails the test.
  EXPECT_EQ(a.seconds, b.seconds);
  EXPECT_EQ(a.finalPositions, b.finalPositions);
}

TEST(Fight, PilotedPlayerCharacterFightsWithoutAPlayer) {
  const Outcome a = Fight(3, true);
  ASSERT_TRUE(a.decided) << a.penyerangDie << " / " << a.bertahanDie;
  EXPECT_EQ(static_cast<int>(a.deaths.size()), a.penyerangDie + a.bertahanDie);
}

}  // namespace
}  // namespace brawl
