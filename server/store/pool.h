// A bounded pool of database connections shared by the request threads of one store.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace brawl::store {

template <class Conn>
class ConnectionPool {
 public:
  using Opener = std::function<std::unique_ptr<Conn>()>;
  // Says whether a connection handed back may serve again; a null connection never does.
  using Usable = std::function<bool(const Conn&)>;

  // Told how long a take() waited, each time one had to (every connection was out).
  using Waited = std::function<void(double seconds)>;

  ConnectionPool(int max, Opener open, Usable usable = {}, Waited waited = {})
      : max_(max < 1 ? 1 : max), open_(std::move(open)), usable_(std::move(usable)), waited_(std::move(waited)) {}

  // An idle connection, a new one while fewer than the maximum are open, or the next one handed back.
  std::unique_ptr<Conn> take() {
    std::unique_lock lk(mu_);
    std::chrono::steady_clock::time_point began{};  // set once this take has to wait
    const auto report = [&] {
      if (began == std::chrono::steady_clock::time_point{} || !waited_) return;
      waited_(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    };
    for (;;) {
      if (!idle_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        lk.unlock();
        report();
        return c;
      }
      if (opened_ < max_) {
        ++opened_;
        lk.unlock();
        report();
        try {
          return open_();
        } catch (...) {
          lk.lock();
          --opened_;
          cv_.notify_one();  // the slot is free again for a waiter to try
          throw;
        }
      }
      if (began == std::chrono::steady_clock::time_point{}) began = std::chrono::steady_clock::now();
      ++waiting_;
      cv_.wait(lk);
      --waiting_;
    }
  }

  // How many take() calls are waiting now.
  int waiting() const {
    std::lock_guard lk(mu_);
    return waiting_;
  }

  // Hands a connection back; a null or unusable one is dropped, which makes room for a fresh one.
  void give_back(std::unique_ptr<Conn> c) {
    {
      std::lock_guard lk(mu_);
      if (c && (!usable_ || usable_(*c)))
        idle_.push_back(std::move(c));
      else
        --opened_;
    }
    cv_.notify_one();
  }

 private:
  const int max_;
  Opener open_;
  Usable usable_;
  Waited waited_;
  int opened_ = 0;
  int waiting_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Conn>> idle_;
};

}  // namespace brawl::store
