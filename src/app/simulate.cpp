// `brawl simulate`: checks the arguments, plays the battles on every core and prints what a designer reads.
#include "app/simulate.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/options.h"

namespace brawl::app {
namespace {

// Returns 2 so that a caller can write `return Fault(...)` and have the value become the exit
// status; the text goes to stderr, which keeps stdout for the tables.
int Fault(const std::string& argument, const std::string& why) {
  std::fprintf(stderr, "brawl simulate: %s: %s\n", argument.c_str(), why.c_str());
  return 2;
}

// One line, redrawn in place: battles done, battles per second, the time left.
struct ProgressBar {
  // Taken when the bar is constructed and kept by copies of it, so the rate and the time left
  // count from there and not from the first call.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  void operator()(std::int64_t done, std::int64_t total) const {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = s > 0 ? static_cast<double>(done) / s : 0;
    // A total of 0 draws a full bar and avoids dividing by zero. Otherwise the division rounds
    // down: 50 of 200 battles gives 30 * 50 / 200 = 7 '#' and 23 dots, and the bar is full only
    // when done reaches total.
    const int width = 30, filled = total ? static_cast<int>(width * done / total) : width;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, '.');
    const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0;
    // The \r goes back to the start of the line, and the trailing spaces cover what is left of a
    // longer line drawn before.
    std::fprintf(stderr, "\r[%s] %lld/%lld battles, %.1f/s, %.0f s left   ", bar.c_str(), static_cast<long long>(done),
                 static_cast<long long>(total), rate, left);
    // The line is ended only by the last call, so that later output starts on a line of its own.
    if (done == total) std::fprintf(stderr, "\n");
    std::fflush(stderr);
  }
};

// Prints the table (and the matrix) and draws the plot of a whole study or of a part of one.
int Report(const sim::Study& study, const sim::Tally& tally, const std::string& plot) {
  std::fputs(Table(study.matchups, tally).c_str(), stdout);
  if (study.matrix) std::fputs(MatrixTable(study.matchups, tally).c_str(), stdout);
  std::fflush(stdout);
  std::string why;
  // An empty path means no plot was asked for. The tables are already printed by now, so a plot
  // that fails costs only the plot and the exit status.
  if (!plot.empty() && !WritePlot(plot, study.matrix, study.matchups, tally, why)) return Fault("--plot", why);
  return 0;
}

int Merge(const SimulateOptions& o) {
  if (!o.json.empty() || !o.csv.empty())
    return Fault("--merge", "writes the table and --plot only; the battles' rows stay in the shards' files");
  sim::Study study;
  sim::Tally tally;
  std::string why;
  // Fills both the study and the tally, so the matchups, the matrix flag and the seed reported
  // below come from the files and not from this run's options.
  if (!MergeShards(o.merge, study, tally, why)) return Fault("--merge", why);
  if (const int rc = Report(study, tally, o.plot)) return rc;
  std::printf("%lld battles from %zu files, seed %llu\n", static_cast<long long>(tally.battles()), o.merge.size(),
              static_cast<unsigned long long>(study.seed));
  return 0;
}

}  // namespace

int RunSimulate(const AppOptions& options) {
  using namespace sim;
  const SimulateOptions& o = options.simulate;
  // Checked before anything is played, so a wrong ending is refused at once and not after a long
  // run.
  if (!o.plot.empty() && !o.plot.ends_with(".png") && !o.plot.ends_with(".svg"))
    return Fault("--plot", "the file must end in .png or .svg");
  // Merging plays nothing and returns here, before the options for playing battles are checked.
  if (!o.merge.empty()) {
    if (!o.shard.empty()) return Fault("--merge", "puts shards together; --shard plays one");
    return Merge(o);
  }
  if (o.battles < 1) return Fault("--battles", "must be at least 1, " + std::to_string(o.battles) + " given");
  if (o.jobs < 0) return Fault("--jobs", "must be 0 (every core) or more");
  // Written as !(x > 0) so that NaN is refused too: every comparison with NaN is false, and x <= 0
  // would let it through.
  if (!(o.limitSeconds > 0) || o.limitSeconds > 86400)
    return Fault("--limit", "must be above 0 and at most 86400 seconds");

  Study study;
  study.matrix = o.matrix;
  study.seed = options.seed;
  study.limitSeconds = o.limitSeconds;
  // A reference into the study: what either branch below adds is already in place when
  // study.total() is asked for.
  std::vector<Matchup>& matchups = study.matchups;
  std::string why;
  if (o.matrix) {
    // Every character against every character: one-character squads, then six-of-a-kind squads.
    for (int size : {1, 6})
      for (int a = kFirstCharacter; a <= kLastCharacter; ++a)
        for (int d = kFirstCharacter; d <= kLastCharacter; ++d) {
          Matchup m;
          // Fills the first `size` slots only; for a one-character squad the others keep their
          // default.
          for (int i = 0; i < size; ++i) {
            m.attack.squad[static_cast<std::size_t>(i)] = a;
            m.defend.squad[static_cast<std::size_t>(i)] = d;
          }
          // The same upgrade and formation texts are parsed again for each matchup, so a bad one
          // already stops the run at the first.
          if (!ParseUpgrades(o.attackUpgrades, m.attack.upgrades, why)) return Fault("--attack-upgrades", why);
          if (!ParseUpgrades(o.defendUpgrades, m.defend.upgrades, why)) return Fault("--defend-upgrades", why);
          if (!ParseFormation(o.attackFormation, m.attack.formation, why)) return Fault("--attack-formation", why);
          if (!ParseFormation(o.defendFormation, m.defend.formation, why)) return Fault("--defend-formation", why);
          m.name =
              std::to_string(size) + "x" + std::to_string(a) + " v " + std::to_string(size) + "x" + std::to_string(d);
          matchups.push_back(std::move(m));
        }
  } else {
    Matchup m;
    if (!ParseSquad(o.attack, m.attack.squad, why)) return Fault("--attack", why);
    if (!ParseSquad(o.defend, m.defend.squad, why)) return Fault("--defend", why);
    if (!ParseUpgrades(o.attackUpgrades, m.attack.upgrades, why)) return Fault("--attack-upgrades", why);
    if (!ParseUpgrades(o.defendUpgrades, m.defend.upgrades, why)) return Fault("--defend-upgrades", why);
    if (!ParseFormation(o.attackFormation, m.attack.formation, why)) return Fault("--attack-formation", why);
    if (!ParseFormation(o.defendFormation, m.defend.formation, why)) return Fault("--defend-formation", why);
    // An empty defence is beaten without a fight; nobody cannot attack (the game starts no battle without an
    // attacker), whatever the defence.
    if (m.attack.fighters() == 0)
      return Fault("--attack", m.defend.fighters() == 0
                                   ? "both squads are empty; the attack needs at least one fighter"
                                   : "the attacking squad is empty; the attack needs at least one fighter (an empty "
                                     "defence is won without a fight, an empty attack is no battle)");
    m.name = m.attack.Label() + " v " + m.defend.Label();
    matchups.push_back(std::move(m));
  }
  // Battles are numbered through the whole study by the battle layer's counter.
  const auto count = static_cast<std::int64_t>(matchups.size());
  // Dividing the limit, instead of multiplying the request, cannot overflow however large
  // --battles is. With a limit of 1000 and 3 matchups, 333 each passes (999 battles) and 334 is
  // refused (1002).
  if (o.battles > kMaxBattles / count)
    return Fault("--battles",
                 "a study has at most " + std::to_string(kMaxBattles) + " battles, " + std::to_string(count) +
                     (count == 1 ? " matchup x " : " matchups x ") + std::to_string(o.battles) + " asked" +
                     (count > 1 ? " (at most " + std::to_string(kMaxBattles / count) + " per matchup)" : ""));
  study.battlesEach = o.battles;
  // The whole study unless --shard narrows it. Battles are counted from 0 and `end` is one past
  // the last, so the total is read only once the matchups and battlesEach are set.
  Part part{0, study.total()};
  std::string shard = "1/1";
  if (!o.shard.empty()) {
    std::int64_t k = 0, n = 0;
    if (!ParseShard(o.shard, study.total(), k, n, why)) return Fault("--shard", why);
    part = ShardPart(study.total(), k, n);
    shard = o.shard;
  }

  std::unique_ptr<RowWriter> json, csv;
  // Opened before the first battle, so a file that cannot be opened ends the run before any time
  // is spent. A writer left null means that output was not asked for.
  if (!o.json.empty() && !(json = OpenJson(o.json, study, shard, part, why))) return Fault("--json", why);
  if (!o.csv.empty() && !(csv = OpenCsv(o.csv, why))) return Fault("--csv", why);

  const int jobs = EffectiveJobs(o.jobs, part.size());
  ProgressBar bar;
  std::function<void(std::int64_t, std::int64_t)> progress;
  // Progress stays an empty function when it is turned off or stderr is not a terminal, which
  // keeps redrawn lines out of log files.
  if (o.progress && ::isatty(STDERR_FILENO)) progress = bar;
  Tally tally(matchups.size());
  double simulated = 0;
  const auto start = std::chrono::steady_clock::now();
  // The result callback changes the tally, the sum and the writers without a lock, so it depends
  // on RunPart never running it on two threads at once.
  RunPart(
      matchups, study.battlesEach, options.seed, jobs, o.limitSeconds, part,
      [&](const BattleResult& r) {
        // A result names its matchup by index, so the list must keep its order and size while the
        // battles run.
        const Matchup& m = matchups[static_cast<std::size_t>(r.matchup)];
        tally.Add(m, r);
        simulated += r.seconds;
        if (json) json->Row(m, r);
        if (csv) csv->Row(m, r);
      },
      progress);
  // Stopped before the files are finished and the plot is drawn, so the speeds below cover the
  // battles and the handling of their rows only.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Both files are completed before the report; if either fails, the run ends with 2 and prints no
  // table.
  if (json && !json->Finish(why)) return Fault("--json", why);
  if (csv && !csv->Finish(why)) return Fault("--csv", why);
  if (const int rc = Report(study, tally, o.plot)) return rc;
  const auto played = static_cast<double>(part.size());
  std::printf("%lld battles in %.2f s on %d jobs (%.1f battles/s, %.0f simulated s per wall s), seed %llu\n",
              static_cast<long long>(part.size()), wall, jobs, wall > 0 ? played / wall : 0.0,
              wall > 0 ? simulated / wall : 0.0, static_cast<unsigned long long>(options.seed));
  // Shown counting from 1: a part with first 100 and end 200 prints as battles 101-200.
  if (!o.shard.empty())
    std::printf("shard %s: battles %lld-%lld of %lld (put the shards' --json files together with --merge)\n",
                o.shard.c_str(), static_cast<long long>(part.first + 1), static_cast<long long>(part.end),
                static_cast<long long>(study.total()));
  return 0;
}

}  // namespace brawl::app
