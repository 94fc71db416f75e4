// TestGame: an engine on the fixed-step clock with captured log and helpers to run and inspect it.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"

namespace brawl::testing {

EngineOptions TestOptions(std::uint64_t seed = 1);

class TestGame {
 public:
  explicit TestGame(EngineOptions options = TestOptions());

  Engine& engine() { return engine_; }
  Engine* operator->() { return &engine_; }

  void RunFrames(int frames);
  // Runs whole frames until at least `seconds` of unscaled time have passed.
  void RunFor(double seconds);
  void RunFor(std::chrono::duration<double> d) { RunFor(d.count()); }
  // Runs frames until the predicate holds (checked after each frame); false if the limit passed first.
  bool RunUntil(const std::function<bool()>& predicate, double limitSeconds);

  GameObject* Find(std::string_view name) const { return engine_.Find(name); }
  void LoadScene(int index) { engine_.LoadScene(index); }
  void LoadScene(std::string_view name) { engine_.LoadScene(name); }

  // Captured log.
  std::vector<LogLine> log() const { return engine_.log().Lines(); }
  std::vector<std::string> LogTexts() const;
  bool Logged(std::string_view text) const;            // a line equal to text
  bool LoggedContaining(std::string_view part) const;  // a line containing part
  bool LoggedError(std::string_view part) const;       // an error line containing part
  int CountLogged(std::string_view text) const;
  // The lines appear in this order (other lines may stand between them).
  bool LoggedInOrder(std::initializer_list<std::string_view> texts) const;
  void ClearLog() { engine_.log().ClearLines(); }

 private:
  mutable Engine engine_;
};

}  // namespace brawl::testing
