// Routine scheduling: time heaps for timed waits, a polled list for frame and condition waits.
#include "platform/time/routine.h"

#include <algorithm>

#include "platform/log/log.h"

namespace brawl {
namespace {
// Drives coroutines from one wait to the next. An awaiter's await_suspend writes the kind of wait
// into the RoutineState, Resume returns from the coroutine, and File puts the state into the
// scaled heap, the unscaled heap or the polled list according to that kind. Tick takes out the
// states whose wait is over and resumes them, which files them again or finishes them. Stopping
// destroys the frame at once unless the routine is running, and leaves a done state behind for a
// later pass to drop.
struct LaterFirst {
  bool operator()(const std::shared_ptr<RoutineState>& a, const std::shared_ptr<RoutineState>& b) const {
    return a->wakeAt != b->wakeAt ? a->wakeAt > b->wakeAt : a->seq > b->seq;
  }
};
}  // namespace

void WaitForSeconds::await_suspend(Routine::Handle h) const noexcept {
  RoutineState* s = h.promise().state;
  s->wait = WaitKind::ScaledTime;
  s->wakeAt = s->scheduler->time().scaledMicros() + ToMicros(seconds);
}

void WaitForSecondsRealtime::await_suspend(Routine::Handle h) const noexcept {
  RoutineState* s = h.promise().state;
  s->wait = WaitKind::UnscaledTime;
  s->wakeAt = s->scheduler->time().unscaledMicros() + ToMicros(seconds);
}

void NextFrame::await_suspend(Routine::Handle h) const noexcept { h.promise().state->wait = WaitKind::NextFrame; }

void WaitUntil::await_suspend(Routine::Handle h) {
  RoutineState* s = h.promise().state;
  s->wait = WaitKind::Condition;
  s->condition = std::move(predicate);
}

void WaitWhile::await_suspend(Routine::Handle h) {
  RoutineState* s = h.promise().state;
  s->wait = WaitKind::Condition;
  // Stored negated, so Tick can treat a true condition as ready for both kinds of predicate wait.
  s->condition = [p = std::move(predicate)] { return !p(); };
}

Routine::ChildAwaiter Routine::operator co_await() && { return ChildAwaiter{std::move(*this)}; }

bool Routine::ChildAwaiter::await_suspend(Routine::Handle h) {
  RoutineState* parent = h.promise().state;
  // The child runs here up to its first wait, inside the parent's own resume. Returning false
  // keeps the parent running without a suspension.
  auto child_state = parent->scheduler->Start(parent->owner, std::move(child));
  if (!child_state || child_state->done) return false;  // finished without waiting: go straight on
  parent->wait = WaitKind::Condition;
  // The weak pointer keeps the parent from prolonging the child's state; a state that is gone
  // counts as finished. A child that ends in the timed part of Tick releases its parent in the
  // same tick, since conditions are polled afterwards.
  parent->condition = [w = std::weak_ptr<RoutineState>(child_state)] {
    auto c = w.lock();
    return !c || c->done;
  };
  return true;
}

RoutineScheduler::~RoutineScheduler() {
  // Destroy frames while the scheduler is still whole; a frame's destructors may not resume anything.
  for (auto* list : {&scaled_, &unscaled_, &polled_})
    for (auto& s : *list) {
      s->stopped = s->done = true;
      if (s->handle) {
        // The handle is emptied first because ~RoutineState destroys any handle it still holds.
        auto h = std::exchange(s->handle, {});
        h.destroy();
      }
    }
}

std::shared_ptr<RoutineState> RoutineScheduler::Start(const void* owner, Routine routine) {
  if (!routine.valid()) return nullptr;
  auto s = std::make_shared<RoutineState>();
  s->handle = routine.Release();
  // Must be set before the first resume: the awaiters reach their state through the promise.
  s->handle.promise().state = s.get();
  s->scheduler = this;
  s->owner = owner;
  s->seq = nextSeq_++;
  auto& owned = byOwner_[owner];
  std::erase_if(owned, [](auto& w) { return w.expired(); });
  // Registered before Resume, so a StopAll made during the routine's first stretch already finds
  // it. The state returned may be done already.
  owned.push_back(s);
  Resume(s);
  return s;
}

void RoutineScheduler::Finish(const Ptr& s) {
  // Marked done and stripped of its handle before the frame goes, so a Stop called from a
  // destructor in the frame returns early instead of destroying it twice.
  s->done = true;
  s->condition = nullptr;
  if (s->handle) {
    auto h = std::exchange(s->handle, {});
    h.destroy();
  }
}

void RoutineScheduler::Stop(const Ptr& s) {
  if (!s || s->done) return;
  s->stopped = true;
  // A routine that stops itself is finished once it reaches its next wait.
  if (s->running) return;
  // A timed wait's heap entry is not searched for, only counted, so that PruneHeaps can tell when
  // a sweep is worth it.
  if (s->wait == WaitKind::ScaledTime || s->wait == WaitKind::UnscaledTime) ++stoppedInHeaps_;
  Finish(s);
  PruneHeaps();
}

void RoutineScheduler::StopAll(const void* owner) {
  auto it = byOwner_.find(owner);
  if (it == byOwner_.end()) return;
  // The list is moved out first because Stop can destroy frames, and destructors run by that may
  // come back to byOwner_.
  auto owned = std::move(it->second);
  byOwner_.erase(it);
  for (auto& w : owned)
    if (auto s = w.lock()) Stop(s);
}

void RoutineScheduler::Resume(const Ptr& s) {
  // Cleared so that File can recognise a suspension that set no kind of wait.
  s->wait = WaitKind::None;
  s->condition = nullptr;
  s->running = true;
  s->handle.resume();
  s->running = false;
  if (s->handle.done()) {
    // Copied out before Finish, which destroys the promise holding it.
    auto error = s->handle.promise().exception;
    Finish(s);
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        log_.Error(std::string("routine stopped by an error: ") + e.what());
      } catch (...) {
        log_.Error("routine stopped by an unknown error");
      }
    }
    return;
  }
  if (s->stopped) {
    Finish(s);
    return;
  }
  File(s);
}

void RoutineScheduler::File(const Ptr& s) {
  s->filedFrame = time_.frameCount();
  switch (s->wait) {
    case WaitKind::ScaledTime:
      scaled_.push_back(s);
      std::push_heap(scaled_.begin(), scaled_.end(), LaterFirst{});
      break;
    case WaitKind::UnscaledTime:
      unscaled_.push_back(s);
      std::push_heap(unscaled_.begin(), unscaled_.end(), LaterFirst{});
      break;
    case WaitKind::None:  // a bare suspension waits one frame
      s->wait = WaitKind::NextFrame;
      [[fallthrough]];
    case WaitKind::NextFrame:
    case WaitKind::Condition:
      polled_.push_back(s);
      break;
  }
}

void RoutineScheduler::PruneHeaps() {
  // The 16 spares small heaps: 20 entries need 18 stopped ones for a sweep, 100 entries need 58.
  if (stoppedInHeaps_ * 2 < scaled_.size() + unscaled_.size() + 16) return;
  for (auto* heap : {&scaled_, &unscaled_}) {
    std::erase_if(*heap, [](auto& s) { return s->done; });
    std::make_heap(heap->begin(), heap->end(), LaterFirst{});
  }
  stoppedInHeaps_ = 0;
}

void RoutineScheduler::Tick() {
  std::vector<Ptr> due;
  auto collect = [&](std::vector<Ptr>& heap, Micros now) {
    while (!heap.empty() && heap.front()->wakeAt <= now) {
      std::pop_heap(heap.begin(), heap.end(), LaterFirst{});
      Ptr s = std::move(heap.back());
      heap.pop_back();
      if (s->done) {
        if (stoppedInHeaps_ > 0) --stoppedInHeaps_;
        continue;
      }
      due.push_back(std::move(s));
    }
  };
  collect(scaled_, time_.scaledMicros());
  std::size_t scaledDue = due.size();
  collect(unscaled_, time_.unscaledMicros());
  // Timed waits resume in the order they fell due, scaled before unscaled.
  std::stable_sort(due.begin(), due.begin() + static_cast<std::ptrdiff_t>(scaledDue),
                   [](auto& a, auto& b) { return a->wakeAt != b->wakeAt ? a->wakeAt < b->wakeAt : a->seq < b->seq; });
  // A routine resumed earlier in this batch may have stopped a later one.
  for (auto& s : due)
    if (!s->done) Resume(s);

  const auto frame = time_.frameCount();
  // Taking the list away keeps the loop's iterators valid: routines that wait again during the
  // loop go into the emptied polled_ and are first checked next tick.
  std::vector<Ptr> polled = std::move(polled_);
  polled_.clear();
  std::vector<Ptr> keep;
  keep.reserve(polled.size());
  for (auto& s : polled) {
    if (s->done) continue;
    bool ready = false;
    if (s->wait == WaitKind::NextFrame) {
      // A wait filed in frame 10 stays put if Tick runs later in frame 10, and is over in frame
      // 11.
      ready = s->filedFrame < frame;
    } else {
      try {
        ready = s->condition && s->condition();
      } catch (const std::exception& e) {
        log_.Error(std::string("routine stopped by an error in its wait: ") + e.what());
        Finish(s);
        continue;
      }
    }
    if (ready)
      Resume(s);
    else
      keep.push_back(s);
  }
  // Routines that were already waiting keep their place ahead of those filed during this tick.
  keep.insert(keep.end(), std::make_move_iterator(polled_.begin()), std::make_move_iterator(polled_.end()));
  polled_ = std::move(keep);
}

// Stopped states can linger in the lists until a pass drops them, so done ones are not counted.
std::size_t RoutineScheduler::liveCount() const {
  std::size_t n = 0;
  for (auto* list : {&scaled_, &unscaled_, &polled_})
    for (auto& s : *list) n += s->done ? 0 : 1;
  return n;
}

}  // namespace brawl
