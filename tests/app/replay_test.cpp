// Replays: seeded battles with random drags and the player's own keys, recorded as they are fought, play out again
// to the same deaths at the same steps; a replay with one input changed is reported with its first difference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "app/headless_battle.h"
#include "app/replay.h"
#include "battle/battle_recorder.h"
#include "battle/spawner.h"
#include "formation/move_objects.h"
#include "platform/core/engine.h"
#include "platform/input/pointer_input.h"
#include "protocol/endpoints.h"
#include "protocol/json_writer.h"

namespace brawl::app {
namespace {

std::string Opponent(const std::array<int, 6>& squad) {
  CardsBertahan o;
  o.cards.id = o.cards.player_id = o.position.id = o.position.player_id = 100;
  for (int k = 0; k < 6; ++k) {
    CardSlot(o.cards, k) = squad[static_cast<std::size_t>(k)];
    PositionSlot(o.position, k) = protocol::kDefaultPositions[static_cast<std::size_t>(k)];
  }
  o.character_status = protocol::Dump(protocol::Items(o.characters_additional));
  return protocol::Dump(protocol::ToJson(o));
}

// One battle fought with a player at the keys who drags during the countdown and then walks and swings at random;
// its recorder's replay.
protocol::Replay Record(std::uint64_t seed) {
  std::mt19937 pick(static_cast<std::uint32_t>(seed));
  auto some = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(pick); };
  HeadlessBattle b;
  b.runSeed = seed;
  b.battleNumber = some(1, 3);
  std::array<int, 6> defend{};
  for (int i = 0; i < 6; ++i) {
    b.squad[static_cast<std::size_t>(i)] = some(0, 6);
    defend[static_cast<std::size_t>(i)] = some(1, 6);
  }
  b.squad[3] = 4;  // the player's own fighter
  b.upgrades = {{4, some(10, 30)}};
  b.opponentAnswer = Opponent(defend);
  EngineOptions eo;
  eo.echoLog = false;
  eo.seed = seed;
  Engine e(eo);
  Spawner* spawner = StartHeadlessBattle(e, b);
  EXPECT_NE(spawner, nullptr);
  if (!spawner) return {};
  Ref<Spawner> live(spawner);
  auto* recorder = spawner->gameObject().GetComponent<BattleRecorder>();
  auto& keys = e.Service<Keyboard>();
  // The input arrives as the window's would: at the start of each frame, before its fixed step.
  int frame = 0;
  const int pump = e.AddFramePump([&] {
    if (!live) return;
    ++frame;
    keys.attached = true;
    if (frame < 450 && frame % 37 == 5) {
      // A drag: what the drag component does when the pointer moves the attacker.
      const auto n = static_cast<std::size_t>(some(0, static_cast<int>(live->listPenyerang->size()) - 1));
      if (GameObject* o = (*live->listPenyerang)[n].get())
        if (auto* drag = o->GetComponent<MoveObjects>()) {
          const glm::vec3 to = o->transform().position() + glm::vec3(some(-2, 2), 0, some(-2, 1));
          o->transform().SetPosition(to);
          drag->onDragged.Invoke(to);
        }
    }
    if (frame % 25 == 0)
      for (Key k : {Key::W, Key::A, Key::S, Key::D, Key::Space}) keys.Set(k, some(0, 3) == 0);
  });
  while (live && !live->outcome().decided() && frame < 50 * 300) e.Tick();
  e.RemoveHook(pump);
  EXPECT_TRUE(recorder && recorder->finished());
  return recorder ? recorder->replay() : protocol::Replay{};
}

TEST(Replay, RecordedBattlesPlayOutAgainToTheSameDeathsAtTheSameSteps) {
  const char* count = std::getenv("BRAWL_REPLAY_BATTLES");
  const int battles = count ? std::atoi(count) : 24;
  int drags = 0, keySteps = 0;
  for (int i = 1; i <= battles; ++i) {
    SCOPED_TRACE("battle seed " + std::to_string(i));
    const protocol::Replay recorded = Record(static_cast<std::uint64_t>(i));
    ASSERT_NE(recorded.result, -1);
    // Through its text, as a file would carry it.
    std::string why;
    auto read = protocol::ReadReplay(protocol::WriteReplay(recorded), why);
    ASSERT_TRUE(read) << why;
    const Replayed again = PlayReplay(*read, 600);
    EXPECT_EQ(FirstDifference(*read, again), std::nullopt);
    drags += static_cast<int>(recorded.drags.size());
    for (const auto& k : recorded.keys) keySteps += k.mask ? static_cast<int>(k.steps) : 0;
  }
  EXPECT_GT(drags, battles);  // the inputs did take part
  EXPECT_GT(keySteps, battles * 100);
}

TEST(Replay, OneChangedInputIsReportedWithItsFirstDifference) {
  protocol::Replay r = Record(5);
  ASSERT_FALSE(r.deaths.empty());
  // The player holds nothing at all: the fight goes otherwise.
  protocol::Replay idle = r;
  idle.keys = {{r.steps + 1, 0}};
  auto diff = FirstDifference(idle, PlayReplay(idle, 600));
  ASSERT_TRUE(diff);
  EXPECT_NE(diff->find("death"), std::string::npos) << *diff;
  // A replay from another format is refused with the reason.
  std::string text = protocol::WriteReplay(r), why;
  text.replace(text.find("\"format\":1"), 10, "\"format\":9");
  EXPECT_FALSE(protocol::ReadReplay(text, why));
  EXPECT_NE(why.find("format 9"), std::string::npos) << why;
}

}  // namespace
}  // namespace brawl::app
