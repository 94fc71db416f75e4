// Pointer picking through the main camera and the press, drag and release calls on the picked object.
#include "platform/input/pointer_input.h"

#include <vector>

#include "platform/core/engine.h"
#include "platform/core/event.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/ui/event_system.h"

namespace brawl {

// Queues pointer events and, in a pump run each frame, turns them into calls on the UI or on a
// world object. A press the UI does not take casts a ray from the main camera, and the object hit
// stays in pressed_ to receive the drag and release calls. The pump captures this, so the
// destructor must remove it.
PointerInput::PointerInput(Engine& engine) : engine_(engine) {
  pumpId_ = engine_.AddFramePump([this] { Pump(); });
}
PointerInput::~PointerInput() { engine_.RemoveHook(pumpId_); }

void PointerInput::MoveTo(const glm::vec2& screen) { queue_.push_back({Event::Move, screen}); }
void PointerInput::Press(const glm::vec2& screen) { queue_.push_back({Event::Press, screen}); }
void PointerInput::Release() { queue_.push_back({Event::Release, position_}); }

void PointerInput::Pump() {
  // Taken out before any handler runs, so events a handler queues wait for the next pump.
  auto events = std::move(queue_);
  queue_.clear();
  bool pressedNow = false;
  // UI elements take the pointer first; the world hears a press no element took.
  EventSystem* ui = &engine_.Service<EventSystem>();
  for (auto& ev : events) {
    position_ = ev.at;
    if (ev.kind == Event::Move) {
      if (ui) ui->PointerMove(ev.at);
    } else if (ev.kind == Event::Press && !held_) {
      held_ = true;
      pressedNow = true;
      pressed_.reset();
      // Skipping the pick leaves pressed_ empty, so no world object hears this hold's drag or
      // release.
      if (ui && ui->PointerDown(ev.at)) continue;
      if (Camera* cam = Camera::main(engine_)) {
        const Ray ray = cam->ScreenPointToRay(position_);
        RaycastHit hit;
        if (Physics::Raycast(engine_, ray.origin, ray.direction, cam->farClipPlane, hit))
          pressed_ = Ref<GameObject>(&hit.collider->gameObject());
      }
      if (GameObject* o = pressed_.get()) Raise(*o, "OnMouseDown", [](Component& c) { c.OnMouseDown(); });
    } else if (ev.kind == Event::Release && held_) {
      held_ = false;
      if (ui) ui->PointerUp(ev.at);
      // Reads null if the object was destroyed during the hold.
      if (GameObject* o = pressed_.get()) Raise(*o, "OnMouseUp", [](Component& c) { c.OnMouseUp(); });
      pressed_.reset();
    }
  }
  // At most one drag call per frame, and none in the frame of the press.
  if (held_ && !pressedNow)
    if (GameObject* o = pressed_.get()) Raise(*o, "OnMouseDrag", [](Component& c) { c.OnMouseDrag(); });
}

}  // namespace brawl
