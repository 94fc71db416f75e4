// `brawl replay`: a recorded battle played again on the fixed clock.
#include "app/replay.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/headless_battle.h"
#include "app/options.h"
#include "battle/battle_recorder.h"
#include "battle/spawner.h"
#include "platform/core/engine.h"
#include "platform/input/pointer_input.h"

namespace brawl::app {
namespace {

std::string DeathText(const protocol::ReplayDeath& d) {
  return d.side + " slot " + std::to_string(d.slot) + " (character " + std::to_string(d.character) + ", " + d.cause +
         ") at step " + std::to_string(d.step);
}

std::string ResultText(int r) { return r == 1 ? "won" : r == 0 ? "lost" : "undecided"; }

bool ReadFile(const std::string& path, std::string& text, std::string& why) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    why = "not a file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  if (!in && !in.eof()) {
    why = "could not be read";
    return false;
  }
  text = s.str();
  return true;
}

}  // namespace

Replayed PlayReplay(const protocol::Replay& r, double limitSeconds) {
  Replayed out;
  EngineOptions eo;
  eo.echoLog = false;
  eo.seed = r.runSeed;
  Engine e(eo);
  HeadlessBattle b;
  b.runSeed = r.runSeed;
  b.battleNumber = r.battleNumber;
  b.squad = r.squad;
  b.upgrades = r.upgrades;
  b.customPositions = r.customPositions;
  b.attackFormation = r.attackFormation;
  b.opponentAnswer = r.opponent;
  Spawner* spawner = StartHeadlessBattle(e, b);
  if (!spawner) return out;
  out.started = true;
  Ref<Spawner> live(spawner);
  // Before each frame's fixed step: the drags of that step, the keys the player held, the player leaving.
  auto& keyboard = e.Service<Keyboard>();
  keyboard.attached = r.keyboard;
  std::size_t run = 0, drag = 0;
  std::int64_t inRun = 0;
  const int pump = e.AddFramePump([&] {
    Spawner* s = live.get();
    const std::int64_t step = s ? s->stepsSinceSpawn() : 0;
    if (step < 1) return;  // the keys of step n are the n-th entry, from the first step after the spawn's frame
    for (; drag < r.drags.size() && r.drags[drag].step <= step; ++drag) {
      const auto& d = r.drags[drag];
      const auto& slots = s->attackerSlots();
      for (std::size_t n = 0; n < slots.size(); ++n)
        if (slots[n] == d.slot)
          if (GameObject* o = (*s->listPenyerang)[n].get()) o->transform().SetPosition({d.x, d.y, d.z});
    }
    std::uint32_t mask = 0;
    if (run < r.keys.size()) {
      mask = r.keys[run].mask;
      if (++inRun >= r.keys[run].steps) {
        ++run;
        inRun = 0;
      }
    }
    keyboard.attached = (mask & protocol::kKeyboardAttached) != 0;
    for (int k = 0; k < static_cast<int>(Key::Count); ++k) keyboard.Set(static_cast<Key>(k), (mask >> k) & 1u);
    if (r.forfeited && step >= r.forfeitStep) s->Forfeit();
  });
  const double t0 = e.time().time();
  while (live && !live->outcome().decided() && e.time().time() - t0 < limitSeconds) e.Tick();
  e.RemoveHook(pump);
  if (!live) return out;
  const BattleOutcome& o = live->outcome();
  out.result = o.outcome ? static_cast<int>(*o.outcome) : -1;
  out.steps = live->stepsSinceSpawn();
  for (const FighterDeath& d : o.deaths)
    out.deaths.push_back(
        {d.side == Team::Bertahan ? "defend" : "attack", d.slot, d.character, DeathCauseName(d.cause), d.step});
  return out;
}

std::optional<std::string> FirstDifference(const protocol::Replay& recorded, const Replayed& replayed) {
  if (!replayed.started) return "the teams never stood on the field (the opponent's record could not be read)";
  const std::size_t n = std::min(recorded.deaths.size(), replayed.deaths.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!(recorded.deaths[i] == replayed.deaths[i]))
      return "death " + std::to_string(i + 1) + ": recorded " + DeathText(recorded.deaths[i]) + ", replayed " +
             DeathText(replayed.deaths[i]);
  if (recorded.deaths.size() != replayed.deaths.size()) {
    const bool more = replayed.deaths.size() > n;
    const auto& d = more ? replayed.deaths[n] : recorded.deaths[n];
    return std::string(more ? "the replay has a death more: " : "the replay misses death ") +
           (more ? "" : std::to_string(n + 1) + ": ") + DeathText(d);
  }
  if (recorded.result != replayed.result)
    return "outcome: recorded " + ResultText(recorded.result) + ", replayed " + ResultText(replayed.result);
  return std::nullopt;
}

int RunReplay(const AppOptions& options) {
  const ReplayOptions& o = options.replay;
  auto fault = [](const std::string& what, const std::string& why) {
    std::fprintf(stderr, "brawl replay: %s: %s\n", what.c_str(), why.c_str());
    return 2;
  };
  if (o.file.empty() == o.checkDir.empty()) return fault("arguments", "give one replay FILE, or --check DIR");
  if (o.jobs < 0) return fault("--jobs", "must be 0 (every core) or more");

  if (!o.file.empty()) {
    std::string text, why;
    if (!ReadFile(o.file, text, why)) return fault(o.file, why);
    auto replay = protocol::ReadReplay(text, why);
    if (!replay) return fault(o.file, why);
    if (replay->build != GameBuild())
      std::printf("recorded by %s; this is %s: a difference below may come from the build\n", replay->build.c_str(),
                  GameBuild());
    const Replayed got = PlayReplay(*replay, o.limitSeconds);
    std::printf("deaths in order:\n");
    for (const auto& d : got.deaths)
      std::printf("  step %6lld  %s\n", static_cast<long long>(d.step), DeathText(d).c_str());
    std::printf("outcome: %s after %lld steps\n", ResultText(got.result).c_str(), static_cast<long long>(got.steps));
    if (auto diff = FirstDifference(*replay, got)) {
      std::printf("differs from the recording: %s\n", diff->c_str());
      return 1;
    }
    std::printf("the same as recorded\n");
    return 0;
  }

  // A folder: every replay in it, on every core, with a progress line.
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(o.checkDir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  if (ec) return fault(o.checkDir, ec.message());
  std::sort(files.begin(), files.end());
  std::vector<std::string> verdicts(files.size());
  std::atomic<std::size_t> next{0}, done{0};
  std::atomic<int> same{0};
  const auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < files.size();) {
      std::string text, why;
      std::optional<protocol::Replay> replay;
      if (ReadFile(files[k].string(), text, why)) replay = protocol::ReadReplay(text, why);
      if (!replay) {
        verdicts[k] = why;
      } else if (auto diff = FirstDifference(*replay, PlayReplay(*replay, o.limitSeconds))) {
        verdicts[k] = *diff;
      } else {
        same.fetch_add(1);
      }
      done.fetch_add(1);
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t jobs =
      std::clamp<std::size_t>(o.jobs == 0 ? cores : static_cast<std::size_t>(o.jobs), 1,
                              std::max<std::size_t>(1, std::min<std::size_t>(files.size(), cores)));
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (std::size_t j = 0; j < jobs; ++j) threads.emplace_back(work);
  const bool tty = isatty(STDERR_FILENO) != 0;
  while (done.load() < files.size()) {
    if (tty) std::fprintf(stderr, "\rchecked %zu/%zu replays   ", done.load(), files.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (auto& t : threads) t.join();
  if (tty) std::fprintf(stderr, "\rchecked %zu/%zu replays   \n", files.size(), files.size());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (std::size_t k = 0; k < files.size(); ++k)
    if (!verdicts[k].empty()) std::printf("%s: %s\n", files[k].filename().string().c_str(), verdicts[k].c_str());
  std::printf("%d of %zu replays play out as recorded (%.1f s on %zu threads)\n", same.load(), files.size(), seconds,
              jobs);
  return same.load() == static_cast<int>(files.size()) ? 0 : 1;
}

}  // namespace brawl::app
