// TestGame implementation.
#include "support/test_game.h"

#include <cstdlib>

namespace brawl::testing {

// Drives an engine by hand, one tick at a time, and answers questions about the log it captured.
// The options turn real time off and fix the frame length and seed, and the run helpers measure
// their limits on the engine's unscaled clock rather than the wall clock. Each log query reads the
// lines afresh.
EngineOptions TestOptions(std::uint64_t seed) {
  EngineOptions o;
  o.realTime = false;
  o.frameSeconds = 0.02;
  o.fixedStepSeconds = 0.02;
  o.seed = seed;
  o.captureLog = true;
  // Quiet by default; BRAWL_TEST_LOG=1 echoes the game's log while debugging a test.
  const char* echo = std::getenv("BRAWL_TEST_LOG");
  // An unset variable gives null, so the pointer is tested first; only the first character counts.
  o.echoLog = echo && *echo == '1';
  return o;
}

TestGame::TestGame(EngineOptions options) : engine_(options) {}

void TestGame::RunFrames(int frames) {
  for (int i = 0; i < frames; ++i) engine_.Tick();
}

void TestGame::RunFor(double seconds) {
  const Micros end = engine_.time().unscaledMicros() + ToMicros(seconds);
  while (engine_.time().unscaledMicros() < end) engine_.Tick();
}

bool TestGame::RunUntil(const std::function<bool()>& predicate, double limitSeconds) {
  const Micros end = engine_.time().unscaledMicros() + ToMicros(limitSeconds);
  // Checked before any tick, so a condition that already holds costs no frame, even with a limit
  // of 0.
  if (predicate()) return true;
  while (engine_.time().unscaledMicros() < end) {
    engine_.Tick();
    if (predicate()) return true;
  }
  return false;
}

std::vector<std::string> TestGame::LogTexts() const {
  std::vector<std::string> out;
  for (auto& l : log()) out.push_back(l.text);
  return out;
}

bool TestGame::Logged(std::string_view text) const { return CountLogged(text) > 0; }

bool TestGame::LoggedContaining(std::string_view part) const {
  for (auto& l : log())
    if (l.text.find(part) != std::string::npos) return true;
  return false;
}

bool TestGame::LoggedError(std::string_view part) const {
  for (auto& l : log())
    if (l.level == LogLevel::Error && l.text.find(part) != std::string::npos) return true;
  return false;
}

int TestGame::CountLogged(std::string_view text) const {
  int n = 0;
  for (auto& l : log()) n += l.text == text ? 1 : 0;
  return n;
}

bool TestGame::LoggedInOrder(std::initializer_list<std::string_view> texts) const {
  // Kept in a local because log() returns a new vector per call and the iterators must stay within
  // one.
  auto lines = log();
  auto it = lines.begin();
  for (auto t : texts) {
    it = std::find_if(it, lines.end(), [&](const LogLine& l) { return l.text == t; });
    if (it == lines.end()) return false;
    // Steps past the match so one line cannot serve twice: asking for "a", "a" needs two such
    // lines.
    ++it;
  }
  return true;
}

}  // namespace brawl::testing
