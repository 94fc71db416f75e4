// The parts of a server call that do not depend on the answer's record.
#include "gateway/server_call.h"

#include "gateway/replay_uploads.h"
#include "gateway/session_keeper.h"
#include "gateway/session_keys.h"
#include "platform/core/engine.h"
#include "platform/store/player_prefs.h"
#include "platform/net/json_mapper.h"
#include "protocol/endpoints.h"
#include "protocol/refusal.h"

namespace brawl {

// Describes failed calls in a readable line and settles how a call waits for, or is repeated
// after, a renewed login. RefreshFirst is the question before sending and RefusedForSession the
// one after a 401; AfterRefresh holds the follow-up until the login is done, and Again rebuilds
// the request for it. Answered uses a responding server to push out results and replays that were
// held back. The login state lives in the engine's SessionKeeper, and the helpers that consult it
// also cope with there being none.
std::string CallFailure::Describe() const {
  std::string out = status > 0 ? "HTTP " + std::to_string(status) + " from " + url : url;
  if (!serverError.empty())
    out += ": " + serverError;
  else if (!error.empty() && status <= 0)
    out += ": " + error;
  return out;
}

}  // namespace brawl

namespace brawl::call_detail {

// The status stays 0 unless the server answered with an error, and Describe relies on that to
// choose between the HTTP wording and the client's error text.
CallFailure FailureOf(const WebRequest& request) {
  CallFailure f{request.url(), request.isHttpError() ? request.responseCode() : 0, request.error(), {}};
  if (request.isHttpError() && !request.text().empty()) {
    try {
      f.serverError = protocol::ReadRefusal(request.text());
      // A reason is one line for a person, not a body.
      constexpr std::size_t kMaxReason = 200;
      // A reason of 250 bytes is cut to its first 200 with "..." added.
      if (f.serverError.size() > kMaxReason) f.serverError = f.serverError.substr(0, kMaxReason) + "...";
    } catch (const JsonMappingError&) {
      // a refusal without a readable reason
    }
  }
  return f;
}

WaitUntil Send(Engine& engine, WebRequest& request) { return request.Send(engine); }

// True means the caller must hold the request until the refresh ends. Without a keeper or a stored
// player there is no login to renew, so the request need not wait.
bool RefreshFirst(Engine& engine, const WebRequest& request) {
  SessionKeeper* gm = FindSessionKeeper(engine);
  if (!gm || !PlayerPrefs(engine).HasKey(keys::kPlayerId)) return false;
  if (!ServerApi::NeedsSession(engine, request) && !ServerApi::OpensBattle(engine, request)) return false;
  // A refresh already running is waited for without looking at the session, which is about to be
  // replaced.
  if (!gm->refreshing()) {
    if (ServerApi::SessionUsable(engine)) return false;
    gm->RefreshBeforeWrite();
  }
  // Asked again because RefreshBeforeWrite may not have started anything; the caller must not wait
  // for a refresh that is not under way.
  return gm->refreshing();
}

bool Refreshing(Engine& engine) {
  SessionKeeper* gm = FindSessionKeeper(engine);
  return gm && gm->refreshing();
}

int Logins(Engine& engine) {
  SessionKeeper* gm = FindSessionKeeper(engine);
  return gm ? gm->logins() : 0;
}

// Requires a keeper, since without one no new login would come to justify a second try.
bool RefusedForSession(Engine& engine, const WebRequest& request) {
  return request.responseCode() == 401 && FindSessionKeeper(engine) && ServerApi::NeedsSession(engine, request);
}

// Without a keeper fn is discarded and never runs, so call this once RefreshFirst or
// RefusedForSession has returned true: both imply a keeper.
void AfterRefresh(Engine& engine, std::function<void()> fn) {
  if (SessionKeeper* gm = FindSessionKeeper(engine)) gm->AfterRefresh(std::move(fn));
}

// Results come before replays because a replay is queued only once its result has settled. The
// replay queue keeps its retry delay here, so frequent answers do not cause an upload attempt each
// time.
void Answered(Engine& engine) {
  if (SessionKeeper* gm = FindSessionKeeper(engine)) gm->DeliverPendingResults();
  // The server is there again: replays it did not take before go out now.
  replay_uploads::SendQueued(engine);
}

std::unique_ptr<WebRequest> Again(Engine& engine, const WebRequest& request) {
  engine.log().Info("sending " + request.url() + " again with the new session");
  return ServerApi::Again(request);
}

// Fills a log template: "{url}: {error}" becomes the request's URL, a colon and the error. An
// empty template logs nothing.
void Write(Engine& engine, const CallLine& line, const WebRequest& request, std::string_view error) {
  if (line.text.empty()) return;
  std::string out;
  const std::string& t = line.text;
  for (std::size_t i = 0; i < t.size();) {
    // On a match it appends the value and moves i past the placeholder, so the loop continues
    // without a step of its own.
    auto fill = [&](std::string_view name, std::string_view value) {
      if (t.compare(i, name.size(), name) != 0) return false;
      out += value;
      i += name.size();
      return true;
    };
    // Stops at the first placeholder that fits. Inserted text is not scanned again, so a body
    // containing "{error}" is logged as it is, and an unknown brace is copied like any character.
    if (t[i] == '{' && (fill("{url}", request.url()) || fill("{body}", request.text()) || fill("{error}", error)))
      continue;
    out += t[i++];
  }
  engine.log().Write(line.level, out);
}

}  // namespace brawl::call_detail
