// Delayed and repeating calls on the scaled clock, cancelled with their owner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/time/clock.h"

namespace brawl {

class Logger;

class DelayedCalls {
 public:
  DelayedCalls(const Time& time, Logger& log) : time_(time), log_(log) {}

  // Runs fn in the first frame whose scaled time is at least now + seconds.
  void Invoke(const void* owner, std::string name, std::function<void()> fn, double seconds);
  // First call after `first` seconds, then every `every` seconds (every <= 0 calls once).
  void InvokeRepeating(const void* owner, std::string name, std::function<void()> fn, double first, double every);
  void Cancel(const void* owner);
  void Cancel(const void* owner, const std::string& name);
  bool IsInvoking(const void* owner) const;
  bool IsInvoking(const void* owner, const std::string& name) const;

  // Runs every call that fell due before this tick, earliest first; each at most once per tick.
  void Tick();
  std::size_t pendingCount() const;

 private:
  struct Call {
    const void* owner;
    std::string name;
    std::function<void()> fn;
    Micros due;
    Micros every;
    std::uint64_t seq;
    bool cancelled = false;
  };
  using Ptr = std::shared_ptr<Call>;
  void Push(Ptr c);

  const Time& time_;
  Logger& log_;
  std::vector<Ptr> heap_;
  std::uint64_t nextSeq_ = 1;
};

}  // namespace brawl
