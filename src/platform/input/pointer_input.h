// Pointer and keyboard state that the window (or a test) feeds, and the routing of a press held on a collider.
#pragma once

#include <array>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/object.h"

namespace brawl {

class Engine;
class GameObject;

// The pointer over the game view. A press picks the collider under the pointer through the main camera;
// that object gets OnMouseDown, OnMouseDrag every later frame while the pointer is held, and OnMouseUp.
class PointerInput {
 public:
  explicit PointerInput(Engine& engine);
  ~PointerInput();
  PointerInput(const PointerInput&) = delete;
  PointerInput& operator=(const PointerInput&) = delete;

  glm::vec2 position() const { return position_; }
  bool held() const { return held_; }
  // The object the held press went down on (null when none, or once it is gone).
  GameObject* pressedObject() const { return pressed_.get(); }

  // Events take effect at the start of the next frame, in the order given.
  void MoveTo(const glm::vec2& screen);
  void Press(const glm::vec2& screen);
  void Release();

 private:
  void Pump();
  struct Event {
    enum Kind { Move, Press, Release } kind;
    glm::vec2 at;
  };
  Engine& engine_;
  int pumpId_ = 0;
  glm::vec2 position_{0.0f};
  bool held_ = false;
  bool pressedThisFrame_ = false;
  Ref<GameObject> pressed_;
  std::vector<Event> queue_;
};

enum class Key { W, A, S, D, Up, Down, Left, Right, Space, Count };

// Key state from the window. `attached` tells whether a player is at the keyboard at all.
class Keyboard {
 public:
  bool attached = false;
  void Set(Key key, bool down) { down_[static_cast<int>(key)] = down; }
  bool IsDown(Key key) const { return down_[static_cast<int>(key)]; }

 private:
  std::array<bool, static_cast<int>(Key::Count)> down_{};
};

}  // namespace brawl
