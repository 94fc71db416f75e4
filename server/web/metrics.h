// The server's metrics in the Prometheus text exposition format (version 0.0.4), written by hand: a handful of
// counters, gauges and histograms need no client library.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brawl::rules {
class Game;
}

namespace brawl::web {

// Writes the exposition text: one family at a time (its HELP and TYPE lines), then its samples.
class MetricsText {
 public:
  void family(std::string_view name, std::string_view type, std::string_view help);
  // `labels` as written between the braces, already escaped (see label()); empty for none.
  void sample(std::string_view name, std::string_view labels, double value);
  // One label pair, its value escaped: name="value".
  static std::string label(std::string_view name, std::string_view value);
  std::string& text() { return out_; }

 private:
  std::string out_;
};

// One histogram's counts: observations per bucket (by upper bound) and their sum. Not locked.
class Histogram {
 public:
  explicit Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)), buckets_(bounds_.size()) {}
  void observe(double v);
  // The _bucket, _sum and _count samples of the family `name`; `labels` (may be empty) come before "le".
  void write(MetricsText& out, std::string_view name, const std::string& labels) const;
  long long count() const { return count_; }

 private:
  std::vector<double> bounds_;
  std::vector<long long> buckets_;  // not cumulative: each counts its own interval
  long long count_ = 0;
  double sum_ = 0;
};

// A histogram that threads observe while a scrape writes it.
class SharedHistogram {
 public:
  explicit SharedHistogram(std::vector<double> bounds) : h_(std::move(bounds)) {}
  void observe(double v) {
    std::lock_guard lk(mu_);
    h_.observe(v);
  }
  void write(MetricsText& out, std::string_view name, const std::string& labels = "") const {
    std::lock_guard lk(mu_);
    h_.write(out, name, labels);
  }

 private:
  mutable std::mutex mu_;
  Histogram h_;
};

// Requests answered by the HTTP front, by endpoint and status, and their latency by endpoint.
class RequestStats {
 public:
  static constexpr std::array<double, 13> kBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                   0.25,  0.5,    1,     2.5,  5,     10};
  void record(const std::string& endpoint, int status, double seconds);
  void write(MetricsText& out);

 private:
  std::mutex mu_;
  std::map<std::pair<std::string, int>, long long> requests_;
  std::map<std::string, Histogram> latency_;
};

// The game rules' own families: battles served, settled and removed unreported; coins moved by ledger reason; and,
// from one read of the database, the coins the ledger holds in all (left out when the database does not answer).
void WriteGameMetrics(MetricsText& out, rules::Game& game);

// Replays: uploads kept, and what comparing them with the settled results and the operator's re-simulation found.
struct ReplayCounts {
  long long uploaded = 0, upload_mismatches = 0, verdicts = 0, verdict_mismatches = 0, results_reversed = 0;
};
void WriteReplayMetrics(MetricsText& out, const ReplayCounts& counts);

}  // namespace brawl::web
