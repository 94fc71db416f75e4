// GameObject: a named scene object with a tag, a layer, an active flag, a transform and components.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/transform.h"

namespace brawl {

class Engine;

class GameObject final : public Object {
 public:
  GameObject(Engine& engine, std::string name);
  ~GameObject() override;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  Engine& engine() const { return *engine_; }

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    c->frameHooks_ = Component::FrameHooksOf<T>();
    c->pointerHooks_ = Component::PointerHooksOf<T>();
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }

  // First component of type T (or derived) that is not being destroyed. Answers (misses too) are remembered
  // until a component is attached or destroyed, since fighters ask the same questions every step.
  template <class T>
  T* GetComponent() const {
    const std::type_info* key = &typeid(T);
    // Addresses first: comparing two different types by name costs a string comparison each.
    for (const auto& [k, found] : lookups_)
      if (k == key) return static_cast<T*>(found);
    for (const auto& [k, found] : lookups_)
      if (*k == *key) return static_cast<T*>(found);
    T* result = nullptr;
    for (auto& c : components_)
      if (!c->destroyed())
        if (auto* t = dynamic_cast<T*>(c.get())) {
          result = t;
          break;
        }
    lookups_.emplace_back(key, static_cast<void*>(result));
    return result;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (!c->destroyed())
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // This object or its nearest ancestor that has a T.
  template <class T>
  T* GetComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent())
      if (auto* c = t->gameObject().GetComponent<T>()) return c;
    return nullptr;
  }
  // This object or a descendant (depth first); inactive ones only when asked.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* c = GetComponent<T>()) return c;
    for (auto* child : transform_.children())
      if (auto* c = child->gameObject().template GetComponentInChildren<T>(includeInactive)) return c;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive);
    return out;
  }

  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  // The scene load this object belongs to; kept objects report the load they were created in.
  int sceneGeneration() const { return sceneGeneration_; }
  bool keptAcrossScenes() const { return kept_; }

  void OnParentChanged();
  // Drops the remembered GetComponent answers (the engine calls it when a component goes away).
  void ForgetLookups() const {
    lookups_.clear();
    componentsRevision_ = NextRevision();
  }
  // Changes whenever a component is attached or destroyed, and no two objects ever share one, so a cache of
  // component answers keyed by (object, revision) cannot take a new object at a freed address for the old one.
  std::uint64_t componentsRevision() const { return componentsRevision_; }

 private:
  friend class Engine;
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return;
    auto mine = GetComponents<T>();
    out.insert(out.end(), mine.begin(), mine.end());
    for (auto* child : transform_.children()) child->gameObject().template CollectInChildren<T>(out, includeInactive);
  }
  void Attach(std::unique_ptr<Component> c);
  static std::uint64_t NextRevision();
  void RefreshActiveInHierarchy();

  Engine* engine_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool kept_ = false;
  int sceneGeneration_ = 0;
  Transform transform_;
  std::vector<std::unique_ptr<Component>> components_;
  // GetComponent answers by the asked type (the pointer already cast to it).
  mutable std::vector<std::pair<const std::type_info*, void*>> lookups_;
  mutable std::uint64_t componentsRevision_ = NextRevision();
};

}  // namespace brawl
