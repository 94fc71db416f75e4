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
#include "app/window_session.h"
#include "battle/battle_recorder.h"
#include "battle/spawner.h"
#include "platform/core/engine.h"
#include "platform/input/pointer_input.h"

namespace brawl::app {
namespace {

// Plays a recorded battle again on an engine of its own and compares the deaths and the outcome
// with the recording. ReplayRun sets up the battle from the recorded inputs, and its frame pump
// then feeds in drags, keys and a forfeit as the steps come up. PlayReplay ticks it to a decision
// or a time limit, FirstDifference words the first mismatch, and CheckReplayText joins the two
// into a verdict. RunReplay picks between the server check, the window, a single file and a
// folder. For a folder, CheckBatch spreads the files over threads, each check working on its own
// text and engine.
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

std::string DeathText(const protocol::ReplayDeath& d) {
  return d.side + " slot " + std::to_string(d.slot) + " (character " + std::to_string(d.character) + ", " + d.cause +
         ") at step " + std::to_string(d.step);
}

std::string ResultText(int r) { return r == 1 ? "won" : r == 0 ? "lost" : "undecided"; }

ReplayRun::ReplayRun(const protocol::Replay& r, bool echoLog) : replay_(r) {
  EngineOptions eo;
  eo.echoLog = echoLog;
  eo.seed = r.runSeed;
  engine_ = std::make_unique<Engine>(eo);
  Engine& e = *engine_;
  HeadlessBattle b;
  b.runSeed = r.runSeed;
  b.battleNumber = r.battleNumber;
  b.squad = r.squad;
  b.upgrades = r.upgrades;
  b.customPositions = r.customPositions;
  b.attackFormation = r.attackFormation;
  b.opponentAnswer = r.opponent;
  Spawner* spawner = StartHeadlessBattle(e, b);
  // Taken after the set-up frames, so seconds() and the time limit count from the moment the
  // set-up is over.
  startSeconds_ = e.time().time();
  // No pump is added in this case, which is why the destructor tests pump_ before removing it.
  if (!spawner) return;
  spawner_ = spawner;
  Ref<Spawner> live(spawner);
  // Before each frame's fixed step: the drags of that step, the keys the player held, the player leaving.
  auto& keyboard = e.Service<Keyboard>();
  // The recorded starting state; from step 1 on the pump sets it again from each step's mask.
  keyboard.attached = replay_.keyboard;
  pump_ = e.AddFramePump([this, live, &keyboard] {
    Spawner* s = live.get();
    const protocol::Replay& rp = replay_;
    const std::int64_t step = s ? s->stepsSinceSpawn() : 0;
    if (step < 1) return;  // the keys of step n are the n-th entry, from the first step after the spawn's frame
    // drag_ only moves forward, so the recording must list its drags in step order. All drags due
    // by this step are applied before the tick, and the last one for a slot wins.
    for (; drag_ < rp.drags.size() && rp.drags[drag_].step <= step; ++drag_) {
      const auto& d = rp.drags[drag_];
      // The two lists run in parallel: entry n here is the slot of fighter n in listPenyerang. The
      // index is not the slot number itself, hence the search, and a fighter that is gone gives
      // null and is left alone.
      const auto& slots = s->attackerSlots();
      for (std::size_t n = 0; n < slots.size(); ++n)
        if (slots[n] == d.slot)
          if (GameObject* o = (*s->listPenyerang)[n].get()) o->transform().SetPosition({d.x, d.y, d.z});
    }
    // Keys are stored as runs of one mask and a number of steps. Runs of 3 and 2 steps give the
    // first mask on steps 1 to 3 and the second on steps 4 and 5. After the last run the mask
    // stays 0, so all keys are up and the keyboard is detached.
    std::uint32_t mask = 0;
    if (run_ < rp.keys.size()) {
      mask = rp.keys[run_].mask;
      if (++inRun_ >= rp.keys[run_].steps) {
        ++run_;
        inRun_ = 0;
      }
    }
    keyboard.attached = (mask & protocol::kKeyboardAttached) != 0;
    // Bit k of the mask belongs to key number k. Keys that are not held are written too, so a key
    // goes up on the step where its bit clears.
    for (int k = 0; k < static_cast<int>(Key::Count); ++k) keyboard.Set(static_cast<Key>(k), (mask >> k) & 1u);
    if (rp.forfeited && step >= rp.forfeitStep) s->Forfeit();
  });
}

ReplayRun::~ReplayRun() {
  // The pump captures this, so it is taken off while the engine and the replay still exist; the
  // members are destroyed only after this body.
  if (pump_) engine_->RemoveHook(pump_);
}

// Compares the remembered pointer with the engine's current controller without following it. Once
// that controller is gone this gives null, and step(), decided() and Result() fall back to 0,
// false and an empty result.
Spawner* ReplayRun::spawner() const {
  // The controller lives as long as the battle scene, which nothing in a replay leaves; looked up all the same.
  return spawner_ && Spawner::instance(*engine_).get() == spawner_ ? spawner_ : nullptr;
}

std::int64_t ReplayRun::step() const {
  const Spawner* s = spawner();
  return s ? s->stepsSinceSpawn() : 0;
}

// Also false when there is no controller, which is why Step() and PlayReplay test started() as
// well.
bool ReplayRun::decided() const {
  const Spawner* s = spawner();
  return s && s->outcome().decided();
}

// Engine time, not wall time, so a limit cuts a battle at the same point on a slow machine as on a
// fast one.
double ReplayRun::seconds() const { return engine_->time().time() - startSeconds_; }

// Does nothing once the battle is decided, so the step count in Result() stays where the decision
// fell.
void ReplayRun::Step() {
  if (started() && !decided()) engine_->Tick();
}

Replayed ReplayRun::Result() const {
  Replayed out;
  const Spawner* s = spawner();
  if (!s) return out;
  out.started = true;
  const BattleOutcome& o = s->outcome();
  // ResultText shows 1 as won, 0 as lost and the -1 used here as undecided.
  out.result = o.outcome ? static_cast<int>(*o.outcome) : -1;
  out.steps = s->stepsSinceSpawn();
  // Deaths are put into the recording's own form, so that FirstDifference can compare them with
  // ==.
  for (const FighterDeath& d : o.deaths)
    out.deaths.push_back(
        {d.side == Team::Bertahan ? "defend" : "attack", d.slot, d.character, DeathCauseName(d.cause), d.step});
  return out;
}

// Reaching the limit is not an error: the result is then undecided, with the deaths so far.
Replayed PlayReplay(const protocol::Replay& r, double limitSeconds) {
  ReplayRun run(r);
  while (run.started() && !run.decided() && run.seconds() < limitSeconds) run.Step();
  return run.Result();
}

std::optional<std::string> FirstDifference(const protocol::Replay& recorded, const Replayed& replayed) {
  if (!replayed.started) return "the teams never stood on the field (the opponent's record could not be read)";
  // The part both lists share is compared first, so the earliest wrong death is named rather than
  // a later count or outcome that may follow from it.
  const std::size_t n = std::min(recorded.deaths.size(), replayed.deaths.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!(recorded.deaths[i] == replayed.deaths[i]))
      return "death " + std::to_string(i + 1) + ": recorded " + DeathText(recorded.deaths[i]) + ", replayed " +
             DeathText(replayed.deaths[i]);
  if (recorded.deaths.size() != replayed.deaths.size()) {
    const bool more = replayed.deaths.size() > n;
    // The first n entries agree by now, so entry n of the longer list is the first without a
    // partner. With 3 recorded and 5 replayed, n is 3 and the fourth replayed death is named.
    const auto& d = more ? replayed.deaths[n] : recorded.deaths[n];
    return std::string(more ? "the replay has a death more: " : "the replay misses death ") +
           (more ? "" : std::to_string(n + 1) + ": ") + DeathText(d);
  }
  if (recorded.result != replayed.result)
    return "outcome: recorded " + ResultText(recorded.result) + ", replayed " + ResultText(replayed.result);
  return std::nullopt;
}

std::optional<std::string> DifferenceSoFar(const protocol::Replay& recorded, const Replayed& replayed, bool decided) {
  if (decided || !replayed.started) return FirstDifference(recorded, replayed);
  // Only the deaths the replay has reached can be told apart yet, and a recorded end it has gone past.
  Replayed part = replayed;
  protocol::Replay upTo = recorded;
  if (upTo.deaths.size() > part.deaths.size()) {
    // A recorded death whose step has passed without it is missing by now.
    const auto& next = upTo.deaths[part.deaths.size()];
    // Strictly less, so a death recorded at step 120 is still awaited while the replay stands at
    // 120 and counts as missing from 121 on.
    if (next.step < part.steps)
      return "the replay misses death " + std::to_string(part.deaths.size() + 1) + ": " + DeathText(next);
    upTo.deaths.resize(part.deaths.size());
  }
  // Made equal so that FirstDifference does not report the outcome of a battle that is still
  // running.
  upTo.result = part.result = -1;
  if (auto d = FirstDifference(upTo, part)) return d;
  // A recording that ended undecided has no decision to run past, so it is left out here.
  if (recorded.result != -1 && part.steps > recorded.steps)
    return "outcome: recorded " + ResultText(recorded.result) + " at step " + std::to_string(recorded.steps) +
           ", the replay goes on undecided";
  return std::nullopt;
}

namespace {

// The replay drawn in a window with the playback controls, until the viewer closes it: 0 when what was played
// agrees with the recording, 1 with its first difference, 2 without a window.
int WatchReplayFile(const AppOptions& options, const protocol::Replay& replay) {
  EngineOptions eo;
  eo.echoLog = options.verbose;
  Engine host(eo);  // holds the window between the replay's engines
  std::string why;
  WindowHandle window = OpenWindow(host, options, true, why);
  if (!window) {
    std::fprintf(stderr, "brawl replay: cannot open the window: %s\n", why.c_str());
    return 2;
  }
  WatchOptions w;
  w.limitSeconds = options.replay.limitSeconds;
  const Watched watched = WatchReplay(host, replay, w);
  if (!watched.played) {
    std::fprintf(stderr, "brawl replay: %s\n", watched.why.c_str());
    return 2;
  }
  std::printf("watched up to step %lld (%zu deaths)\n", static_cast<long long>(watched.result.steps),
              watched.result.deaths.size());
  if (watched.difference) {
    std::printf("differs from the recording: %s\n", watched.difference->c_str());
    return 1;
  }
  std::printf("the same as recorded, as far as it was watched\n");
  return 0;
}

}  // namespace

int RunReplay(const AppOptions& options) {
  const ReplayOptions& o = options.replay;
  // Status 2 means that the request could not be carried out; 1 is used for replays that do not
  // agree.
  auto fault = [](const std::string& what, const std::string& why) {
    std::fprintf(stderr, "brawl replay: %s: %s\n", what.c_str(), why.c_str());
    return 2;
  };
  // Each test adds 0 or 1, so giving nothing (0) and giving a FILE with --check (2) are both
  // refused.
  const int sources = !o.file.empty() + !o.checkDir.empty() + !o.checkServer.empty();
  if (sources != 1) return fault("arguments", "give one replay FILE, --check DIR or --check-server URL");
  if (o.jobs < 0) return fault("--jobs", "must be 0 (every core) or more");
  if (options.window && o.file.empty()) return fault("--window", "draws one replay FILE");
  if (!o.checkServer.empty()) return RunReplayCheckServer(options);

  if (!o.file.empty()) {
    std::string text, why;
    if (!ReadFile(o.file, text, why)) return fault(o.file, why);
    auto replay = protocol::ReadReplay(text, why);
    if (!replay) return fault(o.file, why);
    // Only a note: a replay from another build is played and compared all the same.
    if (replay->build != GameBuild())
      std::printf("recorded by %s; this is %s: a difference below may come from the build\n", replay->build.c_str(),
                  GameBuild());
    if (options.window) return WatchReplayFile(options, *replay);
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
  // A folder that cannot be opened sets ec and yields no entries, so the loop is passed over and
  // the error is reported after it.
  for (const auto& entry : std::filesystem::directory_iterator(o.checkDir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  if (ec) return fault(o.checkDir, ec.message());
  // Directory order is unspecified; sorting makes the report list the files in the same order on
  // each run.
  std::sort(files.begin(), files.end());
  const CheckSummary summary = CheckBatch(files.size(), o.jobs, [&](std::size_t k) {
    std::string text, why;
    // An unreadable file becomes a differing verdict with 0 steps, so the rest of the batch still
    // runs.
    if (!ReadFile(files[k].string(), text, why)) return CheckVerdict{CheckVerdict::Kind::Differs, why, 0, {}};
    return CheckReplayText(text, o.limitSeconds);
  });
  for (std::size_t k = 0; k < files.size(); ++k)
    if (summary.verdicts[k].kind != CheckVerdict::Kind::Agrees)
      std::printf("%s: %s\n", files[k].filename().string().c_str(), summary.verdicts[k].text.c_str());
  PrintCheckSummary(summary);
  // all_of is true for an empty list, so a folder without .json files ends with status 0.
  const bool all = std::all_of(summary.verdicts.begin(), summary.verdicts.end(),
                               [](const CheckVerdict& v) { return v.kind == CheckVerdict::Kind::Agrees; });
  return all ? 0 : 1;
}

CheckVerdict CheckReplayText(const std::string& text, double limitSeconds, Replayed* replayed) {
  std::string why;
  auto replay = protocol::ReadReplay(text, why);
  if (!replay) return {CheckVerdict::Kind::Differs, why, 0, {}};
  Replayed got = PlayReplay(*replay, limitSeconds);
  CheckVerdict v;
  v.steps = got.steps;
  if (auto diff = FirstDifference(*replay, got)) {
    v.kind = CheckVerdict::Kind::Differs;
    v.text = *diff;
  } else {
    v.kind = CheckVerdict::Kind::Agrees;
  }
  // Moved out last, after the steps and the comparison have been read from it. A text that cannot
  // be parsed returns earlier and leaves the caller's object as it was.
  if (replayed) *replayed = std::move(got);
  return v;
}

CheckSummary CheckBatch(std::size_t count, int jobs, const std::function<CheckVerdict(std::size_t)>& check) {
  CheckSummary out;
  // Sized before the threads start: each one writes only the entries it has claimed, so no lock is
  // needed as long as the vector does not grow.
  out.verdicts.resize(count);
  std::atomic<std::size_t> next{0}, done{0};
  const auto work = [&] {
    // fetch_add hands each index to a single thread, and a thread ends when it draws one at or
    // past count. The check is called from several threads at once and must allow that.
    for (std::size_t k; (k = next.fetch_add(1)) < count;) {
      out.verdicts[k] = check(k);
      done.fetch_add(1);
    }
  };
  // hardware_concurrency may return 0 when the number is unknown.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // The upper bound is the smaller of files and cores. On 8 cores, 3 files with jobs 0 give 3
  // threads, and 20 files with jobs 16 give 8. With no files the bound is raised to 1, so clamp's
  // limits stay in order.
  out.threads = std::clamp<std::size_t>(jobs <= 0 ? cores : static_cast<std::size_t>(jobs), 1,
                                        std::max<std::size_t>(1, std::min<std::size_t>(count, cores)));
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (std::size_t j = 0; j < out.threads; ++j) threads.emplace_back(work);
  const bool tty = isatty(STDERR_FILENO) != 0;
  // Waits on done, which counts finished checks, whereas next also counts those still running.
  while (done.load() < count) {
    if (tty) std::fprintf(stderr, "\rchecked %zu/%zu replays   ", done.load(), count);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (auto& t : threads) t.join();
  if (tty) std::fprintf(stderr, "\rchecked %zu/%zu replays   \n", count, count);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

void PrintCheckSummary(const CheckSummary& s) {
  std::size_t same = 0;
  std::int64_t steps = 0;
  for (const CheckVerdict& v : s.verdicts) {
    same += v.kind == CheckVerdict::Kind::Agrees;
    steps += v.steps;
  }
  // Keeps the divisions below away from zero when a batch ends almost at once.
  const double wall = std::max(s.seconds, 1e-9);
  // ReplayRun leaves the step length at its default, so the default options give the right factor
  // from steps to simulated seconds.
  const double simulated = static_cast<double>(steps) * EngineOptions{}.fixedStepSeconds;
  std::printf("%zu of %zu replays play out as recorded (%.1f s on %zu threads: %.1f replays/s, %.0f simulated s/s)\n",
              same, s.verdicts.size(), s.seconds, s.threads, static_cast<double>(s.verdicts.size()) / wall,
              simulated / wall);
}

}  // namespace brawl::app
