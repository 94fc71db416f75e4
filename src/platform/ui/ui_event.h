// UIEvent: a list of listeners a widget calls in the order they were added (a button's onClick).
#pragma once

#include <functional>
#include <vector>

namespace brawl {

template <class... Args>
class UIEvent {
 public:
  using Listener = std::function<void(Args...)>;
  void AddListener(Listener fn) { listeners_.push_back(std::move(fn)); }
  void RemoveAllListeners() { listeners_.clear(); }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }
  // A copy is called, so a listener may add or remove listeners without upsetting this call.
  void Invoke(Args... args) const {
    auto copy = listeners_;
    for (auto& fn : copy)
      if (fn) fn(args...);
  }

 private:
  std::vector<Listener> listeners_;
};

}  // namespace brawl
