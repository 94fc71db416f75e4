// The base of scene objects and components, and Ref<T>: a reference that reads as null once its target is gone.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace brawl {

class Object;

namespace detail {
// Shared between an object and every Ref to it; the object clears it when it is destroyed.
struct Life {
  Object* object;
};
}  // namespace detail

// Thrown when a null or destroyed reference is used; the engine logs it and carries on with the frame.
class NullReferenceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Object {
 public:
  Object() : life_(std::make_shared<detail::Life>(detail::Life{this})) {}
  virtual ~Object() { life_->object = nullptr; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::shared_ptr<detail::Life>& life() const { return life_; }
  // True from the moment destruction is requested (the object still exists until the end of the frame).
  bool destroyRequested() const { return destroyRequested_; }

 protected:
  void MarkDead() { life_->object = nullptr; }
  bool destroyRequested_ = false;
  friend class Engine;

 private:
  std::shared_ptr<detail::Life> life_;
};

// Works with a forward-declared T wherever the Ref is only held, copied, tested or read.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : ptr_(target), life_(target ? LifeOf(target) : nullptr) {}
  Ref(T& target) : ptr_(&target), life_(LifeOf(&target)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>>>
  Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}

  T* get() const { return life_ && life_->object ? ptr_ : nullptr; }
  T* operator->() const { return &Require(); }
  T& operator*() const { return Require(); }
  explicit operator bool() const { return get() != nullptr; }
  bool alive() const { return get() != nullptr; }
  void reset() {
    ptr_ = nullptr;
    life_.reset();
  }

  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

 private:
  template <class U>
  static std::shared_ptr<detail::Life> LifeOf(U* target) {
    return static_cast<const Object*>(target)->life();
  }
  T& Require() const {
    T* p = get();
    if (!p) throw NullReferenceError("reference to a missing or destroyed object");
    return *p;
  }
  // The typed pointer is kept beside the shared life, so reading needs no cast (and no complete type).
  T* ptr_ = nullptr;
  std::shared_ptr<detail::Life> life_;
};

}  // namespace brawl
