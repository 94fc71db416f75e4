// A min-heap of due times; cancelled calls are dropped when they surface.
#include "platform/time/delayed_calls.h"

#include <algorithm>

#include "platform/log/log.h"

namespace brawl {
namespace {
// Runs stored callbacks once the scaled clock reaches their due time, either once or at a fixed
// period. Invoke and InvokeRepeating push a Call onto a heap, and Tick takes the due ones off its
// front, puts repeating ones back and runs them. Cancel only flags entries in the heap, so lookups
// and counts have to skip flagged ones. Every heap operation must use LaterFirst, which brings the
// earliest due time to the front and, on a tie, the lower seq.
struct LaterFirst {
  template <class P>
  bool operator()(const P& a, const P& b) const {
    return a->due != b->due ? a->due > b->due : a->seq > b->seq;
  }
};
}  // namespace

void DelayedCalls::Push(Ptr c) {
  heap_.push_back(std::move(c));
  std::push_heap(heap_.begin(), heap_.end(), LaterFirst{});
}

void DelayedCalls::Invoke(const void* owner, std::string name, std::function<void()> fn, double seconds) {
  InvokeRepeating(owner, std::move(name), std::move(fn), seconds, 0);
}

void DelayedCalls::InvokeRepeating(const void* owner, std::string name, std::function<void()> fn, double first,
                                   double every) {
  auto c = std::make_shared<Call>();
  c->owner = owner;
  c->name = std::move(name);
  c->fn = std::move(fn);
  c->due = time_.scaledMicros() + ToMicros(first < 0 ? 0 : first);
  c->every = every > 0 ? ToMicros(every) : 0;
  c->seq = nextSeq_++;
  Push(std::move(c));
}

void DelayedCalls::Cancel(const void* owner) {
  for (auto& c : heap_)
    if (c->owner == owner) c->cancelled = true;
}

void DelayedCalls::Cancel(const void* owner, const std::string& name) {
  for (auto& c : heap_)
    if (c->owner == owner && c->name == name) c->cancelled = true;
}

bool DelayedCalls::IsInvoking(const void* owner) const {
  return std::any_of(heap_.begin(), heap_.end(), [&](auto& c) { return !c->cancelled && c->owner == owner; });
}

bool DelayedCalls::IsInvoking(const void* owner, const std::string& name) const {
  return std::any_of(heap_.begin(), heap_.end(),
                     [&](auto& c) { return !c->cancelled && c->owner == owner && c->name == name; });
}

void DelayedCalls::Tick() {
  const Micros now = time_.scaledMicros();
  std::vector<Ptr> due;
  // Due calls leave the heap before the first one runs, so a call added by a callback, even with
  // no delay, waits for the next tick.
  while (!heap_.empty() && heap_.front()->due <= now) {
    std::pop_heap(heap_.begin(), heap_.end(), LaterFirst{});
    Ptr c = std::move(heap_.back());
    heap_.pop_back();
    if (!c->cancelled) due.push_back(std::move(c));
  }
  for (auto& c : due) {
    if (c->cancelled) continue;  // cancelled by an earlier call of this tick
    if (c->every > 0) {
      // Counting from the old due time avoids drift: due at 1.0 s, every 0.5 s, run at 2.2 s, it
      // is next due at 1.5 s and runs again next tick. Pushing before fn runs lets a Cancel inside
      // fn find it.
      c->due += c->every;
      Push(c);
    }
    try {
      c->fn();
    } catch (const std::exception& e) {
      log_.Error("delayed call " + c->name + " failed: " + e.what());
    }
  }
  if (heap_.size() > 64) {
    std::size_t cancelled = std::count_if(heap_.begin(), heap_.end(), [](auto& c) { return c->cancelled; });
    // Of 70 entries, 36 cancelled ones start the sweep and 35 do not. Erasing breaks the heap
    // order, hence the rebuild.
    if (cancelled * 2 > heap_.size()) {
      std::erase_if(heap_, [](auto& c) { return c->cancelled; });
      std::make_heap(heap_.begin(), heap_.end(), LaterFirst{});
    }
  }
}

std::size_t DelayedCalls::pendingCount() const {
  return std::count_if(heap_.begin(), heap_.end(), [](auto& c) { return !c->cancelled; });
}

}  // namespace brawl
