// The result outbox, kept as text lines under one preference key (every write is synced before it returns).
#include "account/result_outbox.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "gateway/replay_uploads.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
#include "platform/core/engine.h"
#include "platform/store/player_prefs.h"

namespace brawl::outbox {
namespace {

// Results being sent right now (per engine), so that a second sending waits for the first one's fate.
struct InFlight {
  std::set<int> tickets;
};

std::vector<PendingResult> Read(Engine& engine) {
  std::vector<PendingResult> out;
  std::istringstream in(PlayerPrefs(engine).GetString(kKey));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    PendingResult r;
    int school = -1;
    if (!(fields >> r.ticket >> r.penyerang_id >> r.bertahan_id >> r.result >> school) || r.ticket <= 0) continue;
    if (school >= 0) r.school_id = school;
    out.push_back(r);
  }
  return out;
}

void Write(Engine& engine, const std::vector<PendingResult>& results) {
  std::string text;
  for (const PendingResult& r : results)
    text += std::to_string(r.ticket) + " " + std::to_string(r.penyerang_id) + " " + std::to_string(r.bertahan_id) +
            " " + std::to_string(r.result) + " " + std::to_string(r.school_id.value_or(-1)) + "\n";
  PlayerPrefs prefs(engine);
  if (text.empty())
    prefs.DeleteKey(kKey);
  else
    prefs.SetString(kKey, text);
}

}  // namespace

PendingResult Put(Engine& engine, PendingResult result) {
  auto all = Read(engine);
  int last = 0;
  for (const PendingResult& r : all) last = std::max(last, r.ticket);
  result.ticket = last + 1;
  all.push_back(result);
  Write(engine, all);
  // The replay the battle just recorded goes with its result: uploaded once the result has settled.
  replay_uploads::Claim(engine, result.ticket, result.penyerang_id, result.bertahan_id, result.result);
  return result;
}

void Take(Engine& engine, int ticket) {
  auto all = Read(engine);
  auto end = std::remove_if(all.begin(), all.end(), [&](const PendingResult& r) { return r.ticket == ticket; });
  if (end == all.end()) return;
  all.erase(end, all.end());
  Write(engine, all);
}

std::vector<PendingResult> Pending(Engine& engine) { return Read(engine); }

bool Sending(Engine& engine, int ticket) { return engine.Service<InFlight>().tickets.count(ticket) > 0; }

bool Has(Engine& engine, int ticket) {
  for (const PendingResult& r : Read(engine))
    if (r.ticket == ticket) return true;
  return false;
}

Routine Deliver(Engine& engine, PendingResult result, ResultReport& report) {
  auto& inFlight = engine.Service<InFlight>().tickets;
  if (inFlight.count(result.ticket)) {
    // Another sending of this very result is on its way: its fate is this one's.
    co_await WaitUntil{[&inFlight, t = result.ticket] { return inFlight.count(t) == 0; }};
    report.fate = Has(engine, result.ticket) ? ResultFate::Kept : ResultFate::Settled;
    co_return;
  }
  if (!Has(engine, result.ticket)) {
    report.fate = ResultFate::Settled;
    co_return;
  }
  inFlight.insert(result.ticket);
  struct Release {
    std::set<int>& set;
    int ticket;
    ~Release() { set.erase(ticket); }
  } release{inFlight, result.ticket};
  CallFailure failure;
  auto call = ServerCall<Player>(engine,
                                 ServerApi::SendResult(engine, result.penyerang_id, result.bertahan_id, result.result,
                                                       result.school_id),
                                 CallLine::Info("_getFromDB network error {url}"))
                  .Unreadable(CallLine::None())
                  .FailureInto(failure);
  auto player = co_await call;
  // An answer that is no player record still says the server took the report.
  if (player || call.outcome() == CallOutcome::Unreadable) {
    // The server settled it: whatever the answer carries, it is not sent again.
    Take(engine, result.ticket);
    report.fate = ResultFate::Settled;
    report.mirrored = player && player->id > 0 && MirrorPlayer(engine, *player, "result answer");
    if (!player) PlayerPrefs(engine).SetInt(keys::kNeedRefresh, 1);  // the balance is fetched again
    replay_uploads::Settled(engine, result.ticket);                  // now its replay may follow it
    co_return;
  }
  PlayerPrefs(engine).SetInt(keys::kNeedRefresh, 1);
  const long status = failure.status;
  const bool never =
      status == 409 || (status >= 400 && status < 500 && status != 401 && status != 408 && status != 429);
  if (never) {
    Take(engine, result.ticket);
    replay_uploads::Dropped(engine, result.ticket);  // a battle the server never counted has no replay there
    report.fate = ResultFate::Dropped;
    report.reason = status == 409 ? std::string(kExpiredReason)
                                  : (failure.serverError.empty() ? failure.Describe() : failure.serverError);
    engine.log().Info("the result " + std::to_string(result.ticket) + " was dropped: " + failure.Describe());
  } else {
    report.fate = ResultFate::Kept;
    report.reason = failure.Describe();
    engine.log().Info("the result " + std::to_string(result.ticket) + " is kept for later: " + failure.Describe());
  }
}

}  // namespace brawl::outbox
