#include "server/web/metrics.h"

#include <cmath>
#include <cstdio>

namespace brawl::web {
namespace {

std::string number(double v) {
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[32];
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  else
    std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

}  // namespace

void MetricsText::family(std::string_view name, std::string_view type, std::string_view help) {
  out_.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void MetricsText::sample(std::string_view name, std::string_view labels, double value) {
  out_.append(name);
  if (!labels.empty()) out_.append("{").append(labels).append("}");
  out_.append(" ").append(number(value)).append("\n");
}

std::string MetricsText::label(std::string_view name, std::string_view value) {
  std::string s(name);
  s += "=\"";
  for (char c : value) {
    if (c == '\\')
      s += "\\\\";
    else if (c == '"')
      s += "\\\"";
    else if (c == '\n')
      s += "\\n";
    else
      s += c;
  }
  s += '"';
  return s;
}

void RequestStats::record(const std::string& endpoint, int status, double seconds) {
  std::lock_guard lk(mu_);
  ++requests_[{endpoint, status}];
  Latency& l = latency_[endpoint];
  std::size_t k = 0;
  while (k < kBuckets.size() && seconds > kBuckets[k]) ++k;
  if (k < kBuckets.size()) ++l.buckets[k];
  ++l.count;
  l.sum += seconds;
}

void RequestStats::write(MetricsText& out) {
  std::lock_guard lk(mu_);
  out.family("brawl_http_requests_total", "counter", "HTTP requests answered, by endpoint and status.");
  for (const auto& [key, n] : requests_)
    out.sample(
        "brawl_http_requests_total",
        MetricsText::label("endpoint", key.first) + "," + MetricsText::label("status", std::to_string(key.second)),
        static_cast<double>(n));
  out.family("brawl_http_request_duration_seconds", "histogram",
             "Time from a request's headers to its answer, by endpoint.");
  for (const auto& [endpoint, l] : latency_) {
    const std::string ep = MetricsText::label("endpoint", endpoint);
    long long below = 0;
    for (std::size_t k = 0; k < kBuckets.size(); ++k) {
      below += l.buckets[k];
      out.sample("brawl_http_request_duration_seconds_bucket", ep + "," + MetricsText::label("le", number(kBuckets[k])),
                 static_cast<double>(below));
    }
    out.sample("brawl_http_request_duration_seconds_bucket", ep + ",le=\"+Inf\"", static_cast<double>(l.count));
    out.sample("brawl_http_request_duration_seconds_sum", ep, l.sum);
    out.sample("brawl_http_request_duration_seconds_count", ep, static_cast<double>(l.count));
  }
}

void WriteReplayMetrics(MetricsText& out, const ReplayCounts& c) {
  out.family("brawl_replays_uploaded_total", "counter", "Battle replays kept by this process.");
  out.sample("brawl_replays_uploaded_total", "", static_cast<double>(c.uploaded));
  out.family("brawl_replays_disagreeing_total", "counter",
             "Replays that disagree: with the settled result on upload, or with their re-simulation on a verdict.");
  out.sample("brawl_replays_disagreeing_total", MetricsText::label("check", "upload"),
             static_cast<double>(c.upload_mismatches));
  out.sample("brawl_replays_disagreeing_total", MetricsText::label("check", "verdict"),
             static_cast<double>(c.verdict_mismatches));
  out.family("brawl_replay_verdicts_total", "counter", "Re-simulation verdicts taken by this process.");
  out.sample("brawl_replay_verdicts_total", "", static_cast<double>(c.verdicts));
  out.family("brawl_replay_results_reversed_total", "counter",
             "Reported wins reversed because their replay re-simulated to a loss.");
  out.sample("brawl_replay_results_reversed_total", "", static_cast<double>(c.results_reversed));
}

}  // namespace brawl::web
