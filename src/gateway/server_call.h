// ServerCall: one game server call from a routine. It sends the request through the caller's engine, applies
// the failure test, writes the caller's own log lines and hands back the mapped answer, or nothing:
//   auto player = co_await ServerCall<Player>(*this, ServerApi::GetPlayer(id), CallLine::Info(" _network error
//   {url}"));
// T is a record (one JSON object), a std::vector of records (the Items form) or std::string (the body as it came).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gateway/call_failure.h"
#include "gateway/server_api.h"
#include "platform/core/component.h"
#include "platform/log/log.h"
#include "platform/net/web_request.h"
#include "protocol/records.h"
#include "protocol/replay.h"

namespace brawl {

// One line a call writes. In the text "{url}" stands for the request's URL, "{body}" for the answer and
// "{error}" for the HTTP client's error text (or the mapper's, for an answer that cannot be read).
struct CallLine {
  std::string text;  // empty: nothing is written
  LogLevel level = LogLevel::Info;

  static CallLine Info(std::string text) { return {std::move(text), LogLevel::Info}; }
  static CallLine Error(std::string text) { return {std::move(text), LogLevel::Error}; }
  static CallLine None() { return {}; }
};

namespace call_detail {
CallFailure FailureOf(const WebRequest& request);
WaitUntil Send(Engine& engine, WebRequest& request);
// Session handling of the writes that need one (see ServerCall). A stored player's write with no usable
// session starts a login refresh first (true); the refresh in flight; the successful login refreshes so far.
bool RefreshFirst(Engine& engine, const WebRequest& request);
bool Refreshing(Engine& engine);
int Logins(Engine& engine);
// The write was refused for want of a session, and it is a write that a new session can send again.
bool RefusedForSession(Engine& engine, const WebRequest& request);
// The same write, to send once more; logs that it is sent again.
std::unique_ptr<WebRequest> Again(Engine& engine, const WebRequest& request);
// The server answered: results kept for want of an answer go out now.
void Answered(Engine& engine);
// Runs `fn` once the login refresh on its way has ended (never when there is no game manager).
void AfterRefresh(Engine& engine, std::function<void()> fn);
void Write(Engine& engine, const CallLine& line, const WebRequest& request, std::string_view error);

template <class T>
struct Mapping {
  static T From(std::string_view body) { return FromJson<T>(body); }
};
template <class T>
struct Mapping<std::vector<T>> {
  static std::vector<T> From(std::string_view body) { return JsonHelper::FromJson<T>(body); }
};
template <>
struct Mapping<std::string> {
  static std::string From(std::string_view body) { return std::string(body); }
};
// A replay is read by the replay reader, which knows its versions; a text it refuses is an unreadable answer.
template <>
struct Mapping<protocol::Replay> {
  static protocol::Replay From(std::string_view body) {
    std::string why;
    std::optional<protocol::Replay> r = protocol::ReadReplay(std::string(body), why);
    if (!r) throw JsonMappingError(why);
    return std::move(*r);
  }
};
}  // namespace call_detail

// How a call ended, for a caller that must tell a failed call from an unreadable answer.
enum class CallOutcome { Pending, Failed, Unreadable, Answered };

// A write that needs the player's session (squad, upgrade, result), and the defenders' fetch that opens the
// battle a result settles, are sent with a live one: when the stored session is absent or has lapsed by the
// server's word, a login refresh with the stored credentials runs first; when the server still refuses the write for
// its session (401), the refresh that refusal starts is waited for and, once it has logged in, that same write is sent
// once more. The answer of the last sending is the call's answer.
template <class T>
class [[nodiscard]] ServerCall {
 public:
  // `failed` is written when the call fails: a network error or an HTTP status of 400 or above.
  ServerCall(Engine& engine, std::unique_ptr<WebRequest> request, CallLine failed)
      : engine_(engine), request_(std::move(request)), failed_(std::move(failed)) {}
  ServerCall(const Component& caller, std::unique_ptr<WebRequest> request, CallLine failed)
      : ServerCall(caller.engine(), std::move(request), std::move(failed)) {}

  // Written with an answer that arrived, before it is mapped.
  ServerCall&& Received(CallLine line) && {
    received_ = std::move(line);
    return std::move(*this);
  }
  // Written for an answer that cannot be read (not a JSON object, or not taken in whole); the failure line
  // unless given.
  ServerCall&& Unreadable(CallLine line) && {
    unreadable_ = std::move(line);
    return std::move(*this);
  }
  // An answer that cannot be read stops the calling routine (JsonMappingError) instead of yielding nothing.
  ServerCall&& StopOnUnreadable() && {
    stop_ = true;
    return std::move(*this);
  }
  // The URL of a failed call is kept here, for a component that reports which request failed.
  ServerCall&& FailedUrlInto(std::string& out) && {
    failedUrl_ = &out;
    return std::move(*this);
  }
  // What a failed call told is kept here, for a component that reports why a request failed.
  ServerCall&& FailureInto(CallFailure& out) && {
    failure_ = &out;
    return std::move(*this);
  }
  // An HTTP error yields nothing without writing the failure line.
  ServerCall&& QuietOnHttpError() && {
    quietHttp_ = true;
    return std::move(*this);
  }

  // In a routine: `co_await`.
  bool await_ready() {
    Start();
    return wait_->await_ready();
  }
  void await_suspend(Routine::Handle h) { wait_->await_suspend(h); }
  std::optional<T> await_resume() { return Finish(); }

  // For a caller that advances the engine itself: Start, run frames until done(), then Finish.
  void Start() {
    if (wait_) return;
    if (call_detail::RefreshFirst(engine_, *request_)) {
      phase_ = Phase::RefreshingFirst;
      WaitForRefresh();
    } else {
      Send();
    }
    wait_ = WaitUntil{[this] { return Advance(); }};
  }
  bool done() { return Advance(); }
  CallOutcome outcome() const { return outcome_; }
  // The answer, or nothing when the call failed (a call that has not completed counts as failed).
  std::optional<T> Finish() {
    const WebRequest& r = *request_;
    if (!r.isDone() || ServerApi::Failed(r)) {
      outcome_ = CallOutcome::Failed;
      if (failedUrl_) *failedUrl_ = r.url();
      if (failure_) *failure_ = call_detail::FailureOf(r);
      if (!(quietHttp_ && r.isHttpError())) call_detail::Write(engine_, failed_, r, r.error());
      return std::nullopt;
    }
    // An answer the client could not take in whole is no answer to map.
    if (r.result() == WebResult::DataProcessingError) return Unreadable(r.error());
    call_detail::Write(engine_, received_, r, "");
    try {
      std::optional<T> answer = call_detail::Mapping<T>::From(r.text());
      outcome_ = CallOutcome::Answered;
      call_detail::Answered(engine_);
      return answer;
    } catch (const JsonMappingError& e) {
      return Unreadable(e.what());
    }
  }

 private:
  enum class Phase { RefreshingFirst, Sending, Refreshing, Done };

  void Send() {
    logins_ = call_detail::Logins(engine_);
    if (quietHttp_) request_->QuietOnRefusal();
    (void)call_detail::Send(engine_, *request_);
    phase_ = Phase::Sending;
  }

  // Goes on at the moment the login refresh ends, not at the call's next check a frame later.
  void WaitForRefresh() {
    if (!alive_) alive_ = std::make_shared<ServerCall*>(this);
    call_detail::AfterRefresh(engine_, [w = std::weak_ptr<ServerCall*>(alive_)] {
      if (auto self = w.lock()) (*self)->Refreshed();
    });
  }

  void Refreshed() {
    if (phase_ == Phase::RefreshingFirst) {
      Send();
    } else if (phase_ == Phase::Refreshing) {
      if (call_detail::Logins(engine_) == logins_) {  // no new session: the refusal stands
        phase_ = Phase::Done;
        return;
      }
      request_ = call_detail::Again(engine_, *request_);
      sentAgain_ = true;
      Send();
    }
  }

  // Moves the call on; true once its answer (or failure) is final.
  bool Advance() {
    switch (phase_) {
      case Phase::RefreshingFirst:
        if (call_detail::Refreshing(engine_)) return false;
        Refreshed();
        return false;
      case Phase::Sending:
        if (!request_->isDone()) return false;
        if (!sentAgain_ && call_detail::RefusedForSession(engine_, *request_)) {
          phase_ = Phase::Refreshing;
          WaitForRefresh();
          return Advance();
        }
        phase_ = Phase::Done;
        return true;
      case Phase::Refreshing:
        if (call_detail::Refreshing(engine_)) return false;
        Refreshed();
        return phase_ == Phase::Done;
      case Phase::Done:
        return true;
    }
    return true;
  }

  std::optional<T> Unreadable(const std::string& error) {
    outcome_ = CallOutcome::Unreadable;
    if (stop_) throw JsonMappingError(error);
    call_detail::Write(engine_, unreadable_ ? *unreadable_ : failed_, *request_, error);
    return std::nullopt;
  }

  Engine& engine_;
  std::unique_ptr<WebRequest> request_;
  CallLine failed_, received_;
  std::optional<CallLine> unreadable_;
  bool stop_ = false, quietHttp_ = false;
  std::string* failedUrl_ = nullptr;
  CallFailure* failure_ = nullptr;
  CallOutcome outcome_ = CallOutcome::Pending;
  std::optional<WaitUntil> wait_;
  Phase phase_ = Phase::Sending;
  int logins_ = 0;
  bool sentAgain_ = false;
  std::shared_ptr<ServerCall*> alive_;  // lets a callback reach this call while it lives
};

}  // namespace brawl
