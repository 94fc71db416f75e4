// Pointer picking through the main camera and the press, drag and release calls on the picked object.
#include "platform/input/pointer_input.h"

#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"

namespace brawl {

namespace {
template <class F>
void Raise(Engine& engine, GameObject& target, const char* hook, F call) {
  std::vector<Ref<Component>> snapshot;
  for (auto& c : target.components()) snapshot.emplace_back(c.get());
  for (auto& ref : snapshot)
    if (Component* c = ref.get(); c && c->isActiveAndEnabled()) engine.Guard(c, hook, [&] { call(*c); });
}
}  // namespace

PointerInput::PointerInput(Engine& engine) : engine_(engine) {
  pumpId_ = engine_.AddFramePump([this] { Pump(); });
}
PointerInput::~PointerInput() { engine_.RemoveHook(pumpId_); }

void PointerInput::MoveTo(const glm::vec2& screen) { queue_.push_back({Event::Move, screen}); }
void PointerInput::Press(const glm::vec2& screen) { queue_.push_back({Event::Press, screen}); }
void PointerInput::Release() { queue_.push_back({Event::Release, position_}); }

void PointerInput::Pump() {
  auto events = std::move(queue_);
  queue_.clear();
  bool pressedNow = false;
  for (auto& ev : events) {
    position_ = ev.at;
    if (ev.kind == Event::Press && !held_) {
      held_ = true;
      pressedNow = true;
      pressed_.reset();
      if (Camera* cam = Camera::main(engine_)) {
        const Ray ray = cam->ScreenPointToRay(position_);
        RaycastHit hit;
        if (Physics::Raycast(engine_, ray.origin, ray.direction, cam->farClipPlane, hit))
          pressed_ = Ref<GameObject>(&hit.collider->gameObject());
      }
      if (GameObject* o = pressed_.get()) Raise(engine_, *o, "OnMouseDown", [](Component& c) { c.OnMouseDown(); });
    } else if (ev.kind == Event::Release && held_) {
      held_ = false;
      if (GameObject* o = pressed_.get()) Raise(engine_, *o, "OnMouseUp", [](Component& c) { c.OnMouseUp(); });
      pressed_.reset();
    }
  }
  if (held_ && !pressedNow)
    if (GameObject* o = pressed_.get()) Raise(engine_, *o, "OnMouseDrag", [](Component& c) { c.OnMouseDrag(); });
}

}  // namespace brawl
