// The base of scene objects and components, and Ref<T>: a reference that reads as null once its target is gone.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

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

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : life_(target ? target->life() : nullptr) {}
  Ref(T& target) : life_(target.life()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}

  T* get() const {
    if (!life_ || !life_->object) return nullptr;
    return static_cast<T*>(life_->object);
  }
  T* operator->() const { return &Require(); }
  T& operator*() const { return Require(); }
  explicit operator bool() const { return get() != nullptr; }
  bool alive() const { return get() != nullptr; }
  void reset() { life_.reset(); }

  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

 private:
  T& Require() const {
    T* p = get();
    if (!p) throw NullReferenceError("reference to a missing or destroyed object");
    return *p;
  }
  std::shared_ptr<detail::Life> life_;
};

}  // namespace brawl
