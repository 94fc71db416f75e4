// Replays of settled battles: the attacker uploads one, either player of the battle fetches it, the operator's
// re-simulation gives each a verdict. Every replay is tied to the history row of the battle it shows.
#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <map>
#include <optional>
#include <string>

#include "server/rules/game.h"
#include "server/store/store.h"

namespace brawl::replays {

struct ReplayOptions {
  // A larger upload is refused (413). The HTTP front takes bodies of 64 KiB at most, so more is never reached.
  std::size_t max_bytes = 64 * 1024;
  // Uploads kept per player within an hour; past it 429 with Retry-After.
  int uploads_per_hour = 30;
  // Replays are kept this long, then no longer served and deleted by the next sweep.
  int keep_days = 30;
  // Anyone may fetch a replay (no session needed), not only the two players of its battle.
  bool public_replays = false;
  // An upload ties to a battle of the uploader settled at most this long before.
  int upload_window_s = 60 * 60;
};

// Ledger reasons of a reversed result (a reported win its replay shows as a loss).
namespace reason {
inline constexpr const char* kAttackWinReversed = "attack_win_reversed";
inline constexpr const char* kDefenceLossReversed = "defence_loss_reversed";
}  // namespace reason

// One request to a replay endpoint.
struct Call {
  std::string method;  // "GET" or "POST"
  std::string path;
  const std::multimap<std::string, std::string>* params = nullptr;  // the query's fields
  std::string body;
  std::string token;           // the session cookie's value, "" without one
  bool from_operator = false;  // the client is one GET /metrics answers (--metrics-from)
};

struct Answer {
  int status = 200;
  std::string body;
};

class Replays {
 public:
  Replays(store::Store& store, rules::Game& game, ReplayOptions options);

  // The answer of a replay endpoint, nullopt for a path that is none. Refusals throw rules::RuleError.
  std::optional<Answer> serve(const Call& call);
  // "GET" or "POST" for the fixed paths served here, nullptr for others (a replay's own path included).
  static const char* method_of(const std::string& path);

  const ReplayOptions& options() const { return opt_; }
  // The ids of the kept replays of these history rows, one for each row in its order (0 where none is kept), in
  // one read (the status page's links).
  std::vector<int> replays_of_history(const std::vector<int>& history_ids);

  // Counted after the transaction commits, for the metrics.
  struct Counts {
    long long uploaded = 0;            // replays kept
    long long upload_mismatches = 0;   // uploads whose recorded outcome differs from the settled result
    long long verdicts = 0;            // re-simulation verdicts taken
    long long verdict_mismatches = 0;  // verdicts saying the re-simulation disagrees with the recording
    long long results_reversed = 0;    // reported wins reversed after their replay re-simulated to a loss
  };
  Counts counts() const;

 private:
  Answer upload(const Call& call);
  Answer fetch(const Call& call, int id);
  Answer mine(const Call& call);
  Answer unchecked(const Call& call);
  Answer verdict(const Call& call, int id);
  // Deletes the replays past their retention, at most once a minute per process.
  void sweep(std::time_t now);
  std::time_t now() const { return game_.options().now(); }
  std::int64_t oldest_kept(std::time_t now) const;

  store::Store& store_;
  rules::Game& game_;
  ReplayOptions opt_;
  std::atomic<std::int64_t> last_sweep_{0};
  std::atomic<long long> uploaded_{0}, upload_mismatches_{0}, verdicts_{0}, verdict_mismatches_{0}, reversed_{0};
};

}  // namespace brawl::replays
