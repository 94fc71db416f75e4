// ConnectionTable: a service's open connections, counted in all and per address, and the choice of the one that
// gives way when a new connection meets a cap. Shared by the HTTP front and the coin service.
#pragma once

#include <atomic>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace brawl::web {

// C has `const std::string& address() const`.
template <class C>
class ConnectionTable {
 public:
  ConnectionTable(int maxConnections, int maxPerAddress) : max_(maxConnections), maxPerAddress_(maxPerAddress) {}

  void Enlist(const std::shared_ptr<C>& c) {
    std::lock_guard lk(mu_);
    all_.emplace(c.get(), c);
    ++perAddress_[c->address()];
  }
  // From the connection's destructor.
  void Forget(C* c) {
    std::lock_guard lk(mu_);
    if (all_.erase(c) && --perAddress_[c->address()] == 0) perAddress_.erase(c->address());
  }

  // Whether a new connection from `address` may come in. Under both caps it may. Past one, `giveWay` is called on
  // the connection with the lowest `rank` (rank < 0: it cannot give way) — of this address when the per-address
  // cap is the one reached — and the newcomer may come in; false when none can give way.
  template <class Rank, class GiveWay>
  bool MakeRoom(const std::string& address, Rank rank, GiveWay giveWay) {
    std::shared_ptr<C> chosen;
    {
      // Connections locked here are let go after the lock: the last owner's destructor takes it too.
      std::vector<std::shared_ptr<C>> held;
      std::lock_guard lk(mu_);
      auto it = perAddress_.find(address);
      const bool addressFull = it != perAddress_.end() && it->second >= maxPerAddress_;
      const bool full = static_cast<int>(all_.size()) >= max_;
      if (!addressFull && !full) return true;
      long long best = 0;
      for (auto& [p, w] : all_) {
        auto c = w.lock();
        if (!c) continue;
        const long long r = addressFull && c->address() != address ? -1 : rank(*c);
        if (r >= 0 && (!chosen || r < best)) std::swap(chosen, c), best = r;
        if (c) held.push_back(std::move(c));
      }
    }
    if (!chosen) {
      refused_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    gave_way_.fetch_add(1, std::memory_order_relaxed);
    giveWay(*chosen);
    return true;
  }

  // Up to `n` connections that can give way (rank >= 0), lowest rank first.
  template <class Rank>
  std::vector<std::shared_ptr<C>> Lowest(std::size_t n, Rank rank) {
    std::vector<std::pair<long long, std::shared_ptr<C>>> ranked;
    for (auto& c : Open())
      if (const long long r = rank(*c); r >= 0) ranked.emplace_back(r, std::move(c));
    const std::size_t k = std::min(n, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(k), ranked.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<C>> out;
    for (std::size_t i = 0; i < k; ++i) out.push_back(std::move(ranked[i].second));
    return out;
  }

  // Newcomers refused at a cap (nothing could give way), and connections closed at a cap for a newcomer.
  long long refused() const { return refused_.load(std::memory_order_relaxed); }
  long long gave_way() const { return gave_way_.load(std::memory_order_relaxed); }

  std::size_t size() {
    std::lock_guard lk(mu_);
    return all_.size();
  }

  std::vector<std::shared_ptr<C>> Open() {
    std::vector<std::shared_ptr<C>> out;
    std::lock_guard lk(mu_);
    for (auto& [p, w] : all_)
      if (auto c = w.lock()) out.push_back(std::move(c));
    return out;
  }

 private:
  const int max_, maxPerAddress_;
  std::atomic<long long> refused_{0}, gave_way_{0};
  std::mutex mu_;
  std::unordered_map<C*, std::weak_ptr<C>> all_;
  std::unordered_map<std::string, int> perAddress_;
};

}  // namespace brawl::web
