// Event: the one listener list behind every event a component offers (a button's click, a health
// controller's damage), and Raise, the one way the engine's layers deliver a hook to an object's components.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/object.h"

namespace brawl {

class Component;
class GameObject;

// Listeners called in the order they were added; one bound to an object stops once that object is gone.
template <class... Args>
class Event {
 public:
  using Listener = std::function<void(Args...)>;
  void AddListener(Listener fn) { listeners_.push_back({nullptr, false, std::move(fn)}); }
  void AddListener(const Object& owner, Listener fn) { listeners_.push_back({owner.life(), true, std::move(fn)}); }
  void RemoveAllListeners() { listeners_.clear(); }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }
  // A copy is called, so a listener may add or remove listeners without upsetting this call.
  void Invoke(Args... args) const {
    auto copy = listeners_;
    for (auto& l : copy)
      if (l.fn && (!l.owned || (l.owner && l.owner->object))) l.fn(args...);
  }

 private:
  struct Entry {
    std::shared_ptr<detail::Life> owner;
    bool owned;
    Listener fn;
  };
  std::vector<Entry> listeners_;
};

// Calls `call` on each component of `target` that is enabled on an active object, in attachment order, each
// through the engine's guard under the hook's name. Who hears is fixed when the call begins: a component a
// hook adds waits for the next event, one a hook destroys or disables hears nothing more.
void Raise(GameObject& target, const char* hook, const std::function<void(Component&)>& call);

}  // namespace brawl
