// Log capture order across threads and the current-logger stack.
#include <gtest/gtest.h>

#include <thread>

#include "platform/log/log.h"

namespace brawl {
namespace {

TEST(Log, CapturesLinesInOrderWithLevels) {
  Logger log;
  log.SetEcho(false);
  log.SetCapture(true);
  log.Info("satu nusa");
  log.Error("getcharacters: Error: refused");
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, LogLevel::Info);
  EXPECT_EQ(lines[0].text, "satu nusa");
  EXPECT_EQ(lines[1].level, LogLevel::Error);
}

TEST(Log, FreeFunctionsWriteToInnermostLoggerAndBackgroundThreadsAreSafe) {
  Logger outer, inner;
  for (auto* l : {&outer, &inner}) {
    l->SetEcho(false);
    l->SetCapture(true);
  }
  Logger::PushCurrent(&outer);
  Logger::PushCurrent(&inner);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) Log::Info("grant");
    });
  for (auto& t : threads) t.join();
  Logger::PopCurrent(&inner);
  Log::Info("after");
  Logger::PopCurrent(&outer);
  EXPECT_EQ(inner.Lines().size(), 400u);
  ASSERT_EQ(outer.Lines().size(), 1u);
  EXPECT_EQ(outer.Lines()[0].text, "after");
}

}  // namespace
}  // namespace brawl
