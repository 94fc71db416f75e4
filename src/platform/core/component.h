// Component: the unit of game behaviour attached to a scene object, with the hooks the engine calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include "platform/core/object.h"
#include "platform/time/routine.h"

namespace brawl {

class Engine;
class GameObject;
class Transform;
// Event payloads; the physics and UI layers define them.
class Collision;
class Collider;
struct PointerEventData;

// Where a component is in its life. Awake runs once the object is first active; OnEnable and OnDisable pair
// up around every span in which the component is enabled on an active object; Start runs once, before the
// first frame of the first such span; destruction ends it all.
enum class Lifecycle : std::uint8_t {
  Created,    // attached; Awake waits for an active object or the end of the open build scope
  Awake,      // Awake ran; OnEnable has not (or OnDisable ran since), Start has not
  Enabled,    // OnEnable ran; Start waits for the next frame
  Running,    // Start ran and OnEnable is in force: the per-frame hooks run
  Paused,     // Start ran, then OnDisable: disabled or its object inactive
  Destroyed,  // OnDestroy ran; nothing more happens
};

class Component : public Object {
 public:
  Component() = default;
  ~Component() override = default;

  GameObject& gameObject() const { return *gameObject_; }
  // Inline (read from pointers kept at attach time): behaviours ask for both many times a step.
  Transform& transform() const { return *transform_; }
  Engine& engine() const { return *engine_; }

  // A disabled component gets no Start, Update or LateUpdate; its routines and delayed calls go on.
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;
  Lifecycle lifecycle() const { return life_; }

  // Lifecycle hooks, in the order the engine calls them.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  // Raised hooks (contacts, pointer) follow the per-frame rule: only a component that is enabled on an active
  // object hears one, whichever layer raises it (see Raise in platform/core/event.h). A disabled component
  // misses what happens meanwhile; nothing is queued for it. Listeners of an Event are called regardless.
  // Physics contacts (raised by the physics layer when a contact pair begins or ends).
  virtual void OnCollisionEnter(const Collision&) {}
  virtual void OnCollisionExit(const Collision&) {}
  virtual void OnTriggerEnter(Collider&) {}
  virtual void OnTriggerExit(Collider&) {}
  // Pointer on this object's collider (raised by the input layer).
  virtual void OnMouseDown() {}
  virtual void OnMouseDrag() {}
  virtual void OnMouseUp() {}
  // Pointer events on UI rectangles (raised by the event system).
  virtual void OnPointerDown(PointerEventData&) {}
  virtual void OnPointerUp(PointerEventData&) {}
  virtual void OnPointerClick(PointerEventData&) {}
  virtual void OnBeginDrag(PointerEventData&) {}
  virtual void OnDrag(PointerEventData&) {}
  virtual void OnEndDrag(PointerEventData&) {}
  virtual void OnDrop(PointerEventData&) {}
  virtual void OnPointerEnter(PointerEventData&) {}
  virtual void OnPointerExit(PointerEventData&) {}
  virtual void OnScroll(PointerEventData&) {}

  // The pointer hooks a class overrides, so the event system can find the object that handles an event.
  enum PointerHook : std::uint16_t {
    kPointerDown = 1 << 0,
    kPointerUp = 1 << 1,
    kPointerClick = 1 << 2,
    kBeginDrag = 1 << 3,
    kDrag = 1 << 4,
    kEndDrag = 1 << 5,
    kDrop = 1 << 6,
    kPointerEnter = 1 << 7,
    kPointerExit = 1 << 8,
    kScroll = 1 << 9,
  };
  bool HandlesPointer(PointerHook hook) const { return (pointerHooks_ & hook) != 0; }

  // Routines: run at once up to their first wait; they never resume after this component is
  // destroyed or its object deactivated.
  Coroutine StartCoroutine(Routine routine);
  void StopCoroutine(const Coroutine& routine);
  void StopAllCoroutines();

  // Delayed and repeating calls on the scaled clock; cancelled when this component is destroyed.
  void Invoke(std::function<void()> fn, double seconds, std::string name = {});
  void InvokeRepeating(std::function<void()> fn, double first, double every, std::string name = {});
  void CancelInvoke();
  void CancelInvoke(const std::string& name);
  bool IsInvoking() const;
  bool IsInvoking(const std::string& name) const;

  // Short forms that go through the engine.
  void Destroy(GameObject& object);
  void Destroy(Component& component);
  template <class T>
  Ref<T> self() {
    return Ref<T>(static_cast<T*>(this));
  }

 private:
  friend class Engine;
  friend class GameObject;
  // The per-frame hooks a class overrides: the engine skips the empty ones of everything else.
  static constexpr std::uint8_t kFixedUpdateHook = 1, kUpdateHook = 2, kLateUpdateHook = 4;
  template <class T>
  static constexpr std::uint8_t FrameHooksOf() {
    // A hook T cannot name from here (a private override) counts as overridden.
    std::uint8_t hooks = 0;
    if constexpr (!requires { requires std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>; })
      hooks |= kFixedUpdateHook;
    if constexpr (!requires { requires std::is_same_v<decltype(&T::Update), void (Component::*)()>; })
      hooks |= kUpdateHook;
    if constexpr (!requires { requires std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>; })
      hooks |= kLateUpdateHook;
    return hooks;
  }
  template <class T>
  static constexpr std::uint16_t PointerHooksOf() {
    using H = void (Component::*)(PointerEventData&);
    std::uint16_t hooks = 0;
#define BRAWL_POINTER_HOOK(fn, bit) \
  if constexpr (!requires { requires std::is_same_v<decltype(&T::fn), H>; }) hooks |= bit;
    BRAWL_POINTER_HOOK(OnPointerDown, kPointerDown)
    BRAWL_POINTER_HOOK(OnPointerUp, kPointerUp)
    BRAWL_POINTER_HOOK(OnPointerClick, kPointerClick)
    BRAWL_POINTER_HOOK(OnBeginDrag, kBeginDrag)
    BRAWL_POINTER_HOOK(OnDrag, kDrag)
    BRAWL_POINTER_HOOK(OnEndDrag, kEndDrag)
    BRAWL_POINTER_HOOK(OnDrop, kDrop)
    BRAWL_POINTER_HOOK(OnPointerEnter, kPointerEnter)
    BRAWL_POINTER_HOOK(OnPointerExit, kPointerExit)
    BRAWL_POINTER_HOOK(OnScroll, kScroll)
#undef BRAWL_POINTER_HOOK
    return hooks;
  }
  std::uint8_t frameHooks_ = kFixedUpdateHook | kUpdateHook | kLateUpdateHook;
  // Stage tests the engine makes.
  bool awoken() const { return life_ != Lifecycle::Created; }
  bool started() const { return life_ == Lifecycle::Running || life_ == Lifecycle::Paused; }
  bool onEnableInForce() const { return life_ == Lifecycle::Enabled || life_ == Lifecycle::Running; }
  bool destroyed() const { return life_ == Lifecycle::Destroyed; }
  std::uint16_t pointerHooks_ = 0;
  GameObject* gameObject_ = nullptr;
  // The owner's transform and engine, which never change.
  Transform* transform_ = nullptr;
  Engine* engine_ = nullptr;
  // The owner's switch, apart from the stage: a component may be switched off before it ever wakes.
  bool enabled_ = true;
  Lifecycle life_ = Lifecycle::Created;
};

}  // namespace brawl
