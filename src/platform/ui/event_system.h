// EventSystem: routes the pointer and the keyboard to UI elements — the topmost element under the pointer
// takes a press, and each event goes to the nearest object above it that handles that event.
#pragma once

#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/object.h"
#include "platform/ui/pointer_event_data.h"
#include "platform/ui/widgets.h"

namespace brawl {

class Engine;
class GameObject;

// The element's rectangle in screen pixels (origin lower-left, y up), through its canvas's scale.
UIRect ScreenRect(const RectTransform& rect);
// The screen-space canvas an element belongs to (null for world-space canvases and loose objects).
Canvas* CanvasOf(const GameObject& object);

// Screen pixels have their origin at the lower-left corner with y up; the window converts SDL's.
// One per engine: `engine.Service<EventSystem>()`. Calls take effect at once; the pointer input of the world hands its
// queued presses here first.
class EventSystem {
 public:
  explicit EventSystem(Engine& engine);

  // The window's size in pixels; every screen-space canvas is fitted to it before each hit test.
  glm::vec2 screenSize() const { return screenSize_; }
  void SetScreenSize(glm::vec2 pixels) { screenSize_ = pixels; }
  float dragThreshold = 10.0f;  // pixels the pointer moves before a press becomes a drag

  // The topmost element under the point that takes pointer hits, or null.
  GameObject* Raycast(glm::vec2 screen) const;
  // Every element under the point, topmost first.
  std::vector<GameObject*> RaycastAll(glm::vec2 screen) const;

  // Pointer. PointerDown answers whether a UI element took the press (the world gets it otherwise).
  void PointerMove(glm::vec2 screen);
  bool PointerDown(glm::vec2 screen, PointerButton button = PointerButton::Left);
  void PointerUp(glm::vec2 screen, PointerButton button = PointerButton::Left);
  bool Scroll(glm::vec2 screen, glm::vec2 lines);
  bool pointerHeldOnUI() const { return held_; }

  // Keyboard: text and editing keys go to the focused input field.
  void TypeText(std::string_view utf8);
  void Backspace();
  void Submit();  // Enter: ends the edit of the focused field
  InputField* focused() const;

  GameObject* hovered() const { return hovered_.get(); }
  GameObject* dragged() const { return data_.dragging ? data_.pointerDrag.get() : nullptr; }

  // Fits every screen-space canvas to the screen size (hit tests and drawing call it).
  void FitCanvases() const;
  // Screen-space canvases that are drawn, in drawing order (lowest sorting order first).
  std::vector<Canvas*> CanvasesInOrder() const;

 private:
  void SetHovered(GameObject* now);
  Engine& engine_;
  glm::vec2 screenSize_{1920.0f, 1080.0f};
  PointerEventData data_;
  bool held_ = false;
  bool eligibleForClick_ = false;
  Ref<GameObject> hovered_;
  Ref<InputField> focused_;
};

// The first object from `start` up its parents with an active, enabled component that handles the hook.
GameObject* FindHandler(GameObject* start, Component::PointerHook hook);
// Calls `call` on each active, enabled component of `target` that handles the hook; false when none did.
bool RaisePointer(Engine& engine, GameObject* target, Component::PointerHook hook, const char* name,
                  void (Component::*fn)(PointerEventData&), PointerEventData& data);

}  // namespace brawl
