// `brawl replay --check-server URL`: the operator's verifier. It asks the game server for the replays not yet
// checked, plays each again on every core with the folder check's progress line and summary, and posts each verdict
// back. Exit 0 when every replay agrees with its recording, 1 when any differs, 2 when the server could not be asked
// or told. The server answers these paths to loopback callers only.
//
// A blocking libcurl client of its own, one transfer per worker at a time: the engine's HTTP client runs on an
// engine's frame pump, which a command-line batch does not have.
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/replay.h"
#include "protocol/endpoints.h"
#include "protocol/json_writer.h"
#include "protocol/records.h"
#include "protocol/replay_check.h"

namespace brawl::app {
namespace {

// Far above a replay (a few kilobytes; the reader refuses more than 4 MiB) or a page of ids.
constexpr std::size_t kMaxAnswerBytes = 8u << 20;

struct Answer {
  long status = 0;
  std::string body;
  std::string error;  // a transfer that did not complete
  bool ok() const { return error.empty() && status >= 200 && status < 300; }
  std::string Why() const {
    if (!error.empty()) return error;
    std::string why = "HTTP " + std::to_string(status);
    if (!body.empty()) why += ": " + body.substr(0, 200);
    return why;
  }
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* sink) {
  auto* out = static_cast<std::string*>(sink);
  const std::size_t n = size * count;
  if (out->size() + n > kMaxAnswerBytes) return 0;  // ends the transfer as a write error
  out->append(data, n);
  return n;
}

// GET the URL, or POST `json` to it.
Answer Call(const std::string& url, const std::string* json = nullptr) {
  Answer a;
  CURL* curl = curl_easy_init();
  if (!curl) {
    a.error = "the HTTP library could not start a transfer";
    return a;
  }
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
  if (json) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json->c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(json->size()));
  }
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK)
    a.error = error[0] ? error : curl_easy_strerror(code);
  else
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return a;
}

std::string Trimmed(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

int RunReplayCheckServer(const AppOptions& options) {
  const ReplayOptions& o = options.replay;
  const std::string base = Trimmed(o.checkServer);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fprintf(stderr, "brawl replay: the HTTP library could not be set up\n");
    return 2;
  }
  struct Cleanup {
    ~Cleanup() { curl_global_cleanup(); }
  } cleanup;

  std::set<int> seen;
  std::vector<int> ids;
  std::vector<CheckVerdict> verdicts;
  CheckSummary all;
  // The server may answer a page at a time: asked again after each batch until it names no replay not yet seen.
  for (int round = 0; round < 1000; ++round) {
    const Answer list = Call(base + protocol::kReplayUnchecked);
    if (!list.ok()) {
      std::fprintf(stderr, "brawl replay: %s%s: %s\n", base.c_str(), protocol::kReplayUnchecked, list.Why().c_str());
      return 2;
    }
    std::vector<protocol::ReplayUnchecked> page;
    try {
      page = JsonHelper::FromJson<protocol::ReplayUnchecked>(list.body);
    } catch (const JsonMappingError& e) {
      std::fprintf(stderr, "brawl replay: %s%s: not a list of replays (%s)\n", base.c_str(), protocol::kReplayUnchecked,
                   e.what());
      return 2;
    }
    std::vector<int> fresh;
    for (const auto& item : page)
      if (seen.insert(item.id).second) fresh.push_back(item.id);
    if (fresh.empty()) break;
    CheckSummary batch = CheckBatch(fresh.size(), o.jobs, [&](std::size_t k) {
      const std::string at = base + protocol::kReplayPathPrefix + std::to_string(fresh[k]);
      const Answer replay = Call(at);
      if (!replay.ok()) return CheckVerdict{CheckVerdict::Kind::Error, "fetching it: " + replay.Why(), 0, {}};
      Replayed got;
      CheckVerdict v = CheckReplayText(replay.body, o.limitSeconds, &got);
      protocol::ReplayVerdict verdict;
      verdict.agrees = v.kind == CheckVerdict::Kind::Agrees;
      verdict.result = got.result;
      verdict.difference = v.text;
      const std::string body = protocol::Dump(protocol::ToJson(verdict));
      const Answer posted = Call(at + protocol::kReplayVerdictSuffix, &body);
      if (!posted.ok()) v.failure = "its verdict was not taken: " + posted.Why();
      return v;
    });
    ids.insert(ids.end(), fresh.begin(), fresh.end());
    all.verdicts.insert(all.verdicts.end(), batch.verdicts.begin(), batch.verdicts.end());
    all.seconds += batch.seconds;
    all.threads = std::max(all.threads, batch.threads);
  }
  if (ids.empty()) {
    std::printf("no replay waits for a check on %s\n", base.c_str());
    return 0;
  }
  bool differs = false, failed = false;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const CheckVerdict& v = all.verdicts[k];
    differs = differs || v.kind == CheckVerdict::Kind::Differs;
    failed = failed || v.kind == CheckVerdict::Kind::Error || !v.failure.empty();
    if (v.kind != CheckVerdict::Kind::Agrees)
      std::printf("replay %d: %s%s\n", ids[k], v.kind == CheckVerdict::Kind::Error ? "error: " : "", v.text.c_str());
    if (!v.failure.empty()) std::printf("replay %d: error: %s\n", ids[k], v.failure.c_str());
  }
  PrintCheckSummary(all);
  return failed ? 2 : differs ? 1 : 0;
}

}  // namespace brawl::app
