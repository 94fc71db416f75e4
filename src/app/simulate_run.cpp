// Playing a study's battles on the cores: its parts (shards), the threads, and the results handed on in
// battle order as they end.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/simulate.h"

namespace brawl::app::sim {

Part ShardPart(std::int64_t total, std::int64_t k, std::int64_t n) {
  // total and n are at most kMaxBattles, so the products stay far inside 64 bits.
  return {(k - 1) * total / n, k * total / n};
}

bool ParseShard(const std::string& text, std::int64_t total, std::int64_t& k, std::int64_t& n, std::string& why) {
  const auto slash = text.find('/');
  auto number = [](const std::string& t, std::int64_t& out) {
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return !t.empty() && ec == std::errc() && ptr == t.data() + t.size();
  };
  if (slash == std::string::npos || !number(text.substr(0, slash), k) || !number(text.substr(slash + 1), n)) {
    why = "\"" + text + "\" is not K/N (the K-th of N parts, e.g. 3/8)";
    return false;
  }
  if (n < 1 || k < 1 || k > n) {
    why = "K/N needs 1 <= K <= N, " + text + " given";
    return false;
  }
  if (n > total) {
    why = "a study of " + std::to_string(total) + " battles has at most " + std::to_string(total) + " parts, " +
          std::to_string(n) + " given";
    return false;
  }
  return true;
}

int EffectiveJobs(int requested, std::int64_t battles) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int wanted = requested > 0 ? std::min(requested, cores) : cores;
  return static_cast<int>(std::clamp<std::int64_t>(wanted, 1, std::max<std::int64_t>(1, battles)));
}

void RunPart(const std::vector<Matchup>& matchups, std::int64_t battlesEach, std::uint64_t runSeed, int jobs,
             double limitSeconds, Part part, const std::function<void(const BattleResult&)>& each,
             const std::function<void(std::int64_t done, std::int64_t total)>& progress) {
  if (part.size() <= 0) {
    if (progress) progress(0, 0);
    return;
  }
  jobs = EffectiveJobs(jobs, part.size());
  // Finished results wait in a ring until every earlier battle has been handed on; a thread does not start a
  // battle more than the ring's length ahead of the oldest one not yet handed on.
  const std::int64_t window = 4 * static_cast<std::int64_t>(jobs) + 16;
  std::vector<std::optional<BattleResult>> ring(static_cast<std::size_t>(window));
  std::mutex lock;
  std::condition_variable changed;
  std::int64_t handed = part.first;  // the next battle to hand on
  std::atomic<std::int64_t> next{part.first};
  auto slot = [&](std::int64_t k) -> std::optional<BattleResult>& {
    return ring[static_cast<std::size_t>(k % window)];
  };
  auto work = [&] {
    for (std::int64_t k; (k = next.fetch_add(1)) < part.end;) {
      {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [&] { return k < handed + window; });
      }
      const int matchup = static_cast<int>(k / battlesEach);
      BattleResult r = RunBattle(matchups[static_cast<std::size_t>(matchup)], matchup, runSeed, static_cast<int>(k + 1),
                                 limitSeconds);
      {
        std::lock_guard<std::mutex> l(lock);
        slot(k) = std::move(r);
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j) threads.emplace_back(work);
  // The bar is redrawn about ten times a second.
  auto lastDrawn = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  while (handed < part.end) {
    std::optional<BattleResult> ready;
    {
      std::unique_lock<std::mutex> l(lock);
      changed.wait_for(l, std::chrono::milliseconds(100), [&] { return slot(handed).has_value(); });
      if (slot(handed)) {
        ready = std::move(slot(handed));
        slot(handed).reset();
      }
    }
    if (ready) {
      each(*ready);
      {
        std::lock_guard<std::mutex> l(lock);
        ++handed;
      }
      changed.notify_all();
    }
    if (progress && std::chrono::steady_clock::now() - lastDrawn >= std::chrono::milliseconds(100)) {
      progress(handed - part.first, part.size());
      lastDrawn = std::chrono::steady_clock::now();
    }
  }
  for (auto& t : threads) t.join();
  if (progress) progress(part.size(), part.size());
}

std::vector<BattleResult> RunAll(const std::vector<Matchup>& matchups, std::int64_t battlesEach, std::uint64_t runSeed,
                                 int jobs, double limitSeconds,
                                 const std::function<void(std::int64_t done, std::int64_t total)>& progress) {
  std::vector<BattleResult> results;
  const std::int64_t total = static_cast<std::int64_t>(matchups.size()) * battlesEach;
  RunPart(
      matchups, battlesEach, runSeed, jobs, limitSeconds, {0, total},
      [&](const BattleResult& r) { results.push_back(r); }, progress);
  return results;
}

}  // namespace brawl::app::sim
