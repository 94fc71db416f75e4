// `brawl simulate`: checks the arguments, plays the battles on every core and prints what a designer reads.
#include "app/simulate.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/options.h"

namespace brawl::app {
namespace {

int Fault(const std::string& argument, const std::string& why) {
  std::fprintf(stderr, "brawl simulate: %s: %s\n", argument.c_str(), why.c_str());
  return 2;
}

// One line, redrawn in place: battles done, battles per second, the time left.
struct ProgressBar {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  void operator()(int done, int total) const {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = s > 0 ? done / s : 0;
    const int width = 30, filled = total ? width * done / total : width;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, '.');
    const double left = rate > 0 ? (total - done) / rate : 0;
    std::fprintf(stderr, "\r[%s] %d/%d battles, %.1f/s, %.0f s left   ", bar.c_str(), done, total, rate, left);
    if (done == total) std::fprintf(stderr, "\n");
    std::fflush(stderr);
  }
};

}  // namespace

int RunSimulate(const AppOptions& options) {
  using namespace sim;
  const SimulateOptions& o = options.simulate;
  if (o.battles < 1) return Fault("--battles", "must be at least 1, " + std::to_string(o.battles) + " given");
  if (o.jobs < 0) return Fault("--jobs", "must be 0 (every core) or more");
  if (!(o.limitSeconds > 0) || o.limitSeconds > 86400) return Fault("--limit", "must be above 0 and at most 86400 seconds");
  if (!o.plot.empty() && !o.plot.ends_with(".png") && !o.plot.ends_with(".svg"))
    return Fault("--plot", "the file must end in .png or .svg");

  std::vector<Matchup> matchups;
  std::string why;
  if (o.matrix) {
    // Every character against every character: one-character squads, then six-of-a-kind squads.
    for (int size : {1, 6})
      for (int a = kFirstCharacter; a <= kLastCharacter; ++a)
        for (int d = kFirstCharacter; d <= kLastCharacter; ++d) {
          Matchup m;
          for (int i = 0; i < size; ++i) {
            m.attack.squad[static_cast<std::size_t>(i)] = a;
            m.defend.squad[static_cast<std::size_t>(i)] = d;
          }
          if (!ParseUpgrades(o.attackUpgrades, m.attack.upgrades, why)) return Fault("--attack-upgrades", why);
          if (!ParseUpgrades(o.defendUpgrades, m.defend.upgrades, why)) return Fault("--defend-upgrades", why);
          if (!ParseFormation(o.attackFormation, m.attack.formation, why)) return Fault("--attack-formation", why);
          if (!ParseFormation(o.defendFormation, m.defend.formation, why)) return Fault("--defend-formation", why);
          m.name = std::to_string(size) + "x" + std::to_string(a) + " v " + std::to_string(size) + "x" + std::to_string(d);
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
    if (m.attack.fighters() == 0 && m.defend.fighters() == 0) return Fault("--attack", "both squads are empty");
    m.name = m.attack.Label() + " v " + m.defend.Label();
    matchups.push_back(std::move(m));
  }

  const int jobs = o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ProgressBar bar;
  std::function<void(int, int)> progress;
  if (o.progress && ::isatty(STDERR_FILENO)) progress = bar;
  const auto start = std::chrono::steady_clock::now();
  const auto results = RunAll(matchups, o.battles, options.seed, jobs, o.limitSeconds, progress);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::fputs(Table(matchups, results).c_str(), stdout);
  if (o.matrix) std::fputs(MatrixTable(matchups, results).c_str(), stdout);
  double simulated = 0;
  for (auto& r : results) simulated += r.seconds;
  std::printf("%zu battles in %.2f s on %d jobs (%.1f battles/s, %.0f simulated s per wall s), seed %llu\n",
              results.size(), wall, jobs, static_cast<double>(results.size()) / wall, simulated / wall,
              static_cast<unsigned long long>(options.seed));
  std::fflush(stdout);
  if (!o.json.empty() && !WriteJson(o.json, matchups, results, why)) return Fault("--json", why);
  if (!o.csv.empty() && !WriteCsv(o.csv, matchups, results, why)) return Fault("--csv", why);
  if (!o.plot.empty() && !WritePlot(o.plot, o.matrix, matchups, results, why)) return Fault("--plot", why);
  return 0;
}

}  // namespace brawl::app
