// GameObject: activation and component attachment; the engine runs the hooks.
#include "platform/core/game_object.h"

#include <atomic>

#include "platform/core/engine.h"

namespace brawl {

GameObject::GameObject(Engine& engine, std::string name)
    : engine_(&engine), name_(std::move(name)), transform_(*this) {}

GameObject::~GameObject() {
  // Components go first, while the object they point at still exists.
  lookups_.clear();
  components_.clear();
}

std::uint64_t GameObject::NextRevision() {
  // Shared by every engine (battles run on several threads); only attaching and destroying components take one.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void GameObject::Attach(std::unique_ptr<Component> c) {
  c->gameObject_ = this;
  c->transform_ = &transform_;
  c->engine_ = engine_;
  Component& ref = *c;
  components_.push_back(std::move(c));
  ForgetLookups();
  engine_->OnComponentAttached(ref);
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  RefreshActiveInHierarchy();
}

void GameObject::OnParentChanged() { RefreshActiveInHierarchy(); }

void GameObject::RefreshActiveInHierarchy() {
  const Transform* p = transform_.parent();
  bool now = activeSelf_ && (!p || p->gameObject().activeInHierarchy());
  if (now == activeInHierarchy_) return;
  activeInHierarchy_ = now;
  engine_->OnActiveChanged(*this, now);
  // Children copied: a hook may reparent or create objects.
  auto children = transform_.children();
  for (auto* child : children) child->gameObject().RefreshActiveInHierarchy();
}

}  // namespace brawl
