// The server's metrics in the Prometheus text exposition format (version 0.0.4), written by hand: a handful of
// counters, gauges and one histogram need no client library.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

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

// Requests answered by the HTTP front, by endpoint and status, and their latency by endpoint.
class RequestStats {
 public:
  static constexpr std::array<double, 13> kBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                   0.25,  0.5,    1,     2.5,  5,     10};
  void record(const std::string& endpoint, int status, double seconds);
  void write(MetricsText& out);

 private:
  struct Latency {
    std::array<long long, kBuckets.size()> buckets{};  // not cumulative: each counts its own interval
    long long count = 0;
    double sum = 0;
  };
  std::mutex mu_;
  std::map<std::pair<std::string, int>, long long> requests_;
  std::map<std::string, Latency> latency_;
};

// Replays: uploads kept, and what comparing them with the settled results and the operator's re-simulation found.
struct ReplayCounts {
  long long uploaded = 0, upload_mismatches = 0, verdicts = 0, verdict_mismatches = 0, results_reversed = 0;
};
void WriteReplayMetrics(MetricsText& out, const ReplayCounts& counts);

}  // namespace brawl::web
