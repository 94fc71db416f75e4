/*
 * Renders counters kept in memory, plus one total read from the database, as Prometheus text
 * appended to a string. RequestStats::record counts and times each answer under a mutex; a scrape
 * then calls the write functions with a MetricsText, and a family's HELP and TYPE lines go out
 * before its samples. Histograms hold one count per interval and are summed into cumulative
 * buckets at write time, so an observation touches a single bucket at most. Sample values pass
 * through number(), which picks a spelling the format accepts.
 */
#include "server/web/metrics.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "server/rules/game.h"

namespace brawl::web {
namespace {

std::string number(double v) {
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[32];
  // Whole numbers are printed in full because %.9g keeps nine digits: 12345678901 would come out
  // as 1.23456789e+10. Below 1e15 a double holds each whole number exactly and the text fits buf;
  // a bound such as 0.0025 takes the other branch.
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  else
    std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

}  // namespace

// Call it once per family, ahead of its samples. `help` goes out unescaped, so it must stay on one
// line.
void MetricsText::family(std::string_view name, std::string_view type, std::string_view help) {
  out_.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void MetricsText::sample(std::string_view name, std::string_view labels, double value) {
  out_.append(name);
  if (!labels.empty()) out_.append("{").append(labels).append("}");
  out_.append(" ").append(number(value)).append("\n");
}

// Escapes the characters that would end or break a quoted value: a"b under the name reason gives
// reason="a\"b". The name is copied as it is.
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

void Histogram::observe(double v) {
  std::size_t k = 0;
  while (k < bounds_.size() && v > bounds_[k]) ++k;
  if (k < bounds_.size()) ++buckets_[k];
  ++count_;
  sum_ += v;
}

void Histogram::write(MetricsText& out, std::string_view name, const std::string& labels) const {
  const std::string bucket = std::string(name) + "_bucket", first = labels.empty() ? labels : labels + ",";
  // The format wants cumulative buckets: stored counts 2, 3, 1 go out as 2, 5, 6.
  long long below = 0;
  for (std::size_t k = 0; k < bounds_.size(); ++k) {
    below += buckets_[k];
    out.sample(bucket, first + MetricsText::label("le", number(bounds_[k])), static_cast<double>(below));
  }
  // Takes count_ rather than `below`, so observations past the last bound are included and the
  // figure equals the _count sample.
  out.sample(bucket, first + "le=\"+Inf\"", static_cast<double>(count_));
  out.sample(std::string(name) + "_sum", labels, sum_);
  out.sample(std::string(name) + "_count", labels, static_cast<double>(count_));
}

// One lock covers both maps, so a scrape sees a request in the counter and the histogram, or in
// neither. Entries are not removed: each distinct endpoint string stays a series for the life of
// the object.
void RequestStats::record(const std::string& endpoint, int status, double seconds) {
  std::lock_guard lk(mu_);
  ++requests_[{endpoint, status}];
  auto it = latency_.find(endpoint);
  // Histogram has no default constructor, so operator[] cannot create one as it does for the
  // counter above.
  if (it == latency_.end())
    it = latency_.emplace(endpoint, Histogram(std::vector<double>(kBuckets.begin(), kBuckets.end()))).first;
  it->second.observe(seconds);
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
  for (const auto& [endpoint, h] : latency_)
    h.write(out, "brawl_http_request_duration_seconds", MetricsText::label("endpoint", endpoint));
}

void WriteGameMetrics(MetricsText& out, rules::Game& game) {
  const auto g = game.counts();
  out.family("brawl_battles_served_total", "counter", "Battles opened for an attacker by this process.");
  out.sample("brawl_battles_served_total", "", static_cast<double>(g.battles_served));
  out.family("brawl_battles_settled_total", "counter", "Battle results settled by this process.");
  out.sample("brawl_battles_settled_total", "", static_cast<double>(g.results_settled));
  out.family("brawl_battles_expired_total", "counter",
             "Served battles removed without a result once their time to report ran out (removed when their "
             "attacker is next served a battle), by this process.");
  out.sample("brawl_battles_expired_total", "", static_cast<double>(g.battles_expired));
  out.family("brawl_battles_dropped_total", "counter",
             "Served battles removed without a result before their time ran out, by this process: replaced (a newer "
             "random pick) or crowded_out (the oldest past the open battles a player may hold).");
  out.sample("brawl_battles_dropped_total", MetricsText::label("reason", "replaced"),
             static_cast<double>(g.battles_replaced));
  out.sample("brawl_battles_dropped_total", MetricsText::label("reason", "crowded_out"),
             static_cast<double>(g.battles_crowded_out));
  out.family("brawl_coins_moved_total", "counter",
             "Coins moved by this process's committed transactions, by ledger reason and direction (credit: added "
             "to a balance, debit: taken from one); always a positive amount.");
  for (const auto& m : game.ledger().moved())
    out.sample(
        "brawl_coins_moved_total",
        MetricsText::label("reason", m.reason) + "," + MetricsText::label("direction", m.credit ? "credit" : "debit"),
        static_cast<double>(m.coins));
  double total = 0;
  try {
    // Read before the family is announced, so a failed read leaves no HELP and TYPE lines without
    // a sample.
    total = static_cast<double>(game.ledger_total());
  } catch (const std::exception&) {
    return;  // the database does not answer: /readyz says so; the rest of the scrape still serves
  }
  out.family("brawl_ledger_coins", "gauge",
             "Coins held by all players together (every balance summed), read from "
             "the database at each scrape.");
  out.sample("brawl_ledger_coins", "", total);
}

void WriteReplayMetrics(MetricsText& out, const ReplayCounts& c) {
  out.family("brawl_replays_uploaded_total", "counter", "Battle replays kept by this process.");
  out.sample("brawl_replays_uploaded_total", "", static_cast<double>(c.uploaded));
  out.family("brawl_replays_disagreeing_total", "counter",
             "Replays that disagree: with the settled result on upload, or with their re-simulation on a verdict.");
  // Both checks share one family and differ by label, so they can be read apart or summed.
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
