// Replays: seeded battles with random drags and the player's own keys, recorded as they are fought, play out again
// to the same deaths at the same steps; a replay with one input changed is reported with its first difference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/headless_battle.h"
#include "app/replay_recording.h"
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

TEST(Replay, RecordedBattlesPlayOutAgainToTheSameDeathsAtTheSameSteps) {
  const char* count = std::getenv("BRAWL_REPLAY_BATTLES");
  const int battles = count ? std::atoi(count) : 24;
  // BRAWL_REPLAY_OUT=DIR keeps the recorded replays there (a folder for `brawl replay --check`).
  const char* out = std::getenv("BRAWL_REPLAY_OUT");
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
    if (out) {
      std::filesystem::create_directories(out);
      std::ofstream(std::filesystem::path(out) / ("battle-" + std::to_string(1000 + i) + ".json"))
          << protocol::WriteReplay(recorded);
    }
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
