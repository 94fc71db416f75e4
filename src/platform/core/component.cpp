// Component: routines, delayed calls and enabling, forwarded to the engine; the delivery of raised hooks.
#include "platform/core/component.h"

#include "platform/core/engine.h"
#include "platform/core/event.h"

namespace brawl {

// Setting the value it already has does nothing, so the engine is told only of real changes, and
// by then enabled_ holds the new value.
void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  engine().OnEnabledChanged(*this);
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && !destroyed() && gameObject_ && gameObject_->activeInHierarchy();
}

// Refused with an empty handle when the object is inactive or the component destroyed. enabled_ is
// not tested, so a disabled component can still start routines.
Coroutine Component::StartCoroutine(Routine routine) {
  if (!Check(engine().log(), !destroyed() && gameObject_->activeInHierarchy(),
             "routine not started: its object '" + gameObject_->name() + "' is inactive"))
    return {};
  return Coroutine(engine().routines().Start(this, std::move(routine)));
}

void Component::StopCoroutine(const Coroutine& routine) {
  // The lock yields nothing once the routine is gone, which makes a late stop harmless, and the
  // owner test keeps one component from stopping another's routine.
  if (auto s = routine.lock(); s && s->owner == this) engine().routines().Stop(s);
}

void Component::StopAllCoroutines() { engine().routines().StopAll(this); }

void Component::Invoke(std::function<void()> fn, double seconds, std::string name) {
  if (destroyed()) return;
  engine().delayedCalls().Invoke(this, std::move(name), std::move(fn), seconds);
}

void Component::InvokeRepeating(std::function<void()> fn, double first, double every, std::string name) {
  if (destroyed()) return;
  engine().delayedCalls().InvokeRepeating(this, std::move(name), std::move(fn), first, every);
}

void Component::CancelInvoke() { engine().delayedCalls().Cancel(this); }
void Component::CancelInvoke(const std::string& name) { engine().delayedCalls().Cancel(this, name); }
bool Component::IsInvoking() const { return engine().delayedCalls().IsInvoking(this); }
bool Component::IsInvoking(const std::string& name) const { return engine().delayedCalls().IsInvoking(this, name); }

void Component::Destroy(GameObject& object) { engine().Destroy(object); }
void Component::Destroy(Component& component) { engine().Destroy(component); }

void Raise(GameObject& target, const char* hook, const std::function<void(Component&)>& call) {
  std::vector<Ref<Component>> snapshot;
  // A hook may add or remove components, which would upset a walk over the live list, so the walk
  // uses a copy. Components added meanwhile do not hear this event.
  for (auto& c : target.components()) snapshot.emplace_back(c.get());
  Engine& engine = target.engine();
  for (auto& ref : snapshot)
    if (Component* c = ref.get(); c && c->isActiveAndEnabled()) engine.Guard(c, hook, [&] { call(*c); });
}

}  // namespace brawl
