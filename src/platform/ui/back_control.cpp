// Escape on the top-most open layer.
#include "platform/ui/back_control.h"

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/ui/event_system.h"
#include "platform/ui/widgets.h"

namespace brawl {
namespace {

// On screen: active, and not behind a faded canvas group.
bool Shown(const GameObject& o) {
  if (!o.activeInHierarchy()) return false;
  const auto* g = o.GetComponentInParent<CanvasGroup>();
  return !g || g->IsVisible();
}

struct Top {
  GameObject* layer = nullptr;  // the last-drawn open modal layer
  Button* back = nullptr;       // the way back Escape presses
};

Top FindTop(Engine& engine) {
  auto& events = engine.Service<EventSystem>();
  events.FitCanvases();
  // Everything on screen in drawing order: canvases by their order, each one's objects depth first.
  std::vector<GameObject*> order, stack;
  for (Canvas* c : events.CanvasesInOrder()) {
    stack.assign(1, &c->gameObject());
    while (!stack.empty()) {
      GameObject* o = stack.back();
      stack.pop_back();
      if (!o->activeSelf()) continue;
      order.push_back(o);
      const auto& ch = o->transform().children();
      for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(&(*it)->gameObject());
    }
  }
  Top top;
  for (GameObject* o : order)
    if (o->GetComponent<ModalLayer>() && Shown(*o)) top.layer = o;
  for (GameObject* o : order) {
    auto* b = o->GetComponent<Button>();
    if (!b || !IsBackControl(*o) || !b->IsInteractable() || !Shown(*o)) continue;
    if (top.layer) {
      // Only a way back inside the top layer counts.
      bool inside = false;
      for (const Transform* t = &o->transform(); t && !inside; t = t->parent()) inside = &t->gameObject() == top.layer;
      if (!inside) continue;
    }
    top.back = b;
  }
  return top;
}

}  // namespace

void EscapeAnswer::Awake() {
  engine().Service<EscapeEvents>().unanswered.AddListener(gameObject(), [this] {
    if (!isActiveAndEnabled()) return;
    if (GameObject* p = panel.get(); p && !p->activeSelf()) p->SetActive(true);
  });
}

bool IsBackControl(const GameObject& o) { return o.GetComponent<BackControl>() != nullptr; }

Button* TopBackControl(Engine& engine) { return FindTop(engine).back; }

bool PressEscape(Engine& engine) {
  const Top top = FindTop(engine);
  if (top.back) {
    top.back->Click();
    return true;
  }
  if (top.layer) return true;
  engine.Service<EscapeEvents>().unanswered.Invoke();
  return false;
}

}  // namespace brawl
