// Routines: C++20 coroutines owned by a component, resumed by the engine once their wait is over.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/time/clock.h"

namespace brawl {

class Logger;
class RoutineScheduler;
struct RoutineState;

// The return type of every routine: `Routine Countdown() { co_await WaitForSeconds{1}; ... }`.
class [[nodiscard]] Routine {
 public:
  struct promise_type {
    RoutineState* state = nullptr;
    std::exception_ptr exception;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { exception = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine(Routine&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      if (h_) h_.destroy();
      h_ = std::exchange(other.h_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (h_) h_.destroy();
  }

  Handle Release() { return std::exchange(h_, {}); }
  bool valid() const { return static_cast<bool>(h_); }

  // Awaiting a routine runs it as a child (same owner) and resumes once it has finished.
  struct ChildAwaiter;
  ChildAwaiter operator co_await() &&;

 private:
  explicit Routine(Handle h) : h_(h) {}
  Handle h_;
};

enum class WaitKind { None, ScaledTime, UnscaledTime, NextFrame, Condition };

struct RoutineState {
  Routine::Handle handle;
  RoutineScheduler* scheduler = nullptr;
  const void* owner = nullptr;
  WaitKind wait = WaitKind::None;
  Micros wakeAt = 0;
  std::int64_t filedFrame = 0;
  std::function<bool()> condition;
  std::uint64_t seq = 0;
  bool running = false;
  bool stopped = false;
  bool done = false;  // finished, stopped or dropped with its owner

  ~RoutineState() {
    if (handle) handle.destroy();
  }
};

// What StartCoroutine hands back; reads as finished once the routine ended or was stopped.
class Coroutine {
 public:
  Coroutine() = default;
  explicit Coroutine(std::weak_ptr<RoutineState> s) : state_(std::move(s)) {}
  bool done() const {
    auto s = state_.lock();
    return !s || s->done;
  }
  bool valid() const { return !state_.expired(); }
  std::shared_ptr<RoutineState> lock() const { return state_.lock(); }

 private:
  std::weak_ptr<RoutineState> state_;
};

// Scaled wait (stops while the time scale is 0). Resumes on the first frame whose time is at least
// the time of the frame it started in plus `seconds`; even a zero wait lasts until the next frame.
struct WaitForSeconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

// Wait on the unscaled clock (runs on while the game is paused).
struct WaitForSecondsRealtime {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

// Resumes in the routine phase of the next frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

// Resumes once the predicate holds (checked once a frame); does not suspend when it already holds.
struct WaitUntil {
  std::function<bool()> predicate;
  bool await_ready() const { return predicate(); }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

struct WaitWhile {
  std::function<bool()> predicate;
  bool await_ready() const { return !predicate(); }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

struct Routine::ChildAwaiter {
  Routine child;
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Keeps every live routine and resumes it once its wait is over. Owned by the engine.
class RoutineScheduler {
 public:
  RoutineScheduler(const Time& time, Logger& log) : time_(time), log_(log) {}
  ~RoutineScheduler();
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;

  // Runs the routine at once up to its first wait (as a game engine does) and files it.
  std::shared_ptr<RoutineState> Start(const void* owner, Routine routine);
  void Stop(const std::shared_ptr<RoutineState>& state);
  void StopAll(const void* owner);
  // Resumes every routine whose wait was over before this call; routines that wait again are
  // resumed no earlier than the next call.
  void Tick();

  std::size_t liveCount() const;
  const Time& time() const { return time_; }

 private:
  using Ptr = std::shared_ptr<RoutineState>;
  void Resume(const Ptr& s);
  void File(const Ptr& s);
  void Finish(const Ptr& s);
  void PruneHeaps();

  const Time& time_;
  Logger& log_;
  std::uint64_t nextSeq_ = 1;
  std::vector<Ptr> scaled_;
  std::vector<Ptr> unscaled_;
  std::vector<Ptr> polled_;
  std::size_t stoppedInHeaps_ = 0;
  std::unordered_map<const void*, std::vector<std::weak_ptr<RoutineState>>> byOwner_;
};

}  // namespace brawl
