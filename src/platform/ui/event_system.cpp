// Pointer and keyboard routing over the UI trees of the screen-space canvases.
#include "platform/ui/event_system.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"

namespace brawl {

// Turns pointer and keyboard input into calls on UI components. A raycast finds the front-most
// object under the point, FindHandler climbs from there to the nearest ancestor that handles the
// event, and RaisePointer calls that object's components. Moves, presses and releases share one
// data_ record, so a press fixes its press and drag targets there and later moves and the release
// read them back. Text goes to the field that the last press focused. Canvases have to be fitted
// to the screen before rectangles are computed, which RaycastAll does itself.
Canvas* CanvasOf(const GameObject& object) {
  for (const Transform* t = &object.transform(); t; t = t->parent())
    if (auto* c = t->gameObject().GetComponent<Canvas>())
      return c->renderMode == RenderMode::ScreenSpaceOverlay ? c : nullptr;
  return nullptr;
}

// Gives the rectangle in screen pixels. With a canvas at 0,0 of 1280x720 pixels and scale 2,
// layout starts from 640x360; a child laid out at 10,20 with size 100x50 comes out at 20,40 with
// size 200x100. The canvas's own RectTransform is not part of the chain, so asking for the canvas
// object yields its whole pixel rectangle.
UIRect ScreenRect(const RectTransform& rect) {
  // Walk up to the canvas, then lay the rectangles out downwards.
  std::vector<const RectTransform*> chain;
  const Canvas* canvas = nullptr;
  for (const Transform* t = &rect.gameObject().transform(); t; t = t->parent()) {
    if (auto* c = t->gameObject().GetComponent<Canvas>()) {
      canvas = c;
      break;
    }
    if (auto* r = t->gameObject().GetComponent<RectTransform>()) chain.push_back(r);
  }
  // The lower bound keeps the division below valid for a scale of zero.
  const float scale = canvas ? std::max(canvas->scaleFactor, 1e-6f) : 1.0f;
  glm::vec2 origin = canvas ? glm::vec2(canvas->pixelRect.x, canvas->pixelRect.y) : glm::vec2(0.0f);
  glm::vec2 size = canvas ? glm::vec2(canvas->pixelRect.width, canvas->pixelRect.height) / scale : glm::vec2(0.0f);
  glm::vec2 corner{0.0f};  // layout units from the canvas's lower-left corner
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const UIRect r = (*it)->RectIn(size);
    // Each RectIn result is relative to its parent's corner, so offsets add up while the size is
    // replaced and becomes the parent size for the next level.
    corner += glm::vec2(r.x, r.y);
    size = {r.width, r.height};
  }
  return UIRect{origin.x + corner.x * scale, origin.y + corner.y * scale, size.x * scale, size.y * scale};
}

namespace {

// Left and lower edges are inside, right and upper ones outside: from x 0 with width 100, 0 hits
// and 100 does not. Rectangles that share an edge therefore never both claim a point on it.
bool Contains(const UIRect& r, glm::vec2 p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

bool TakesHits(const GameObject& o) {
  if (auto* i = o.GetComponent<Image>(); i && i->raycastTarget && i->enabled()) return true;
  if (auto* t = o.GetComponent<Text>(); t && t->raycastTarget && t->enabled()) return true;
  // An input field takes hits even without a graphic that is a raycast target.
  return o.GetComponent<InputField>() != nullptr;
}

// No canvas group above lets hits through, and every mask above holds the point.
bool HitAllowed(const GameObject& o, glm::vec2 p) {
  bool groupsDone = false;
  for (const Transform* t = &o.transform(); t; t = t->parent()) {
    const GameObject& g = t->gameObject();
    if (!groupsDone)
      for (auto* cg : g.GetComponents<CanvasGroup>()) {
        if (!cg->blocksRaycasts) return false;
        // Groups further up no longer count after this, but the climb goes on because masks above
        // still clip. The group itself has already been checked.
        if (cg->ignoreParentGroups) groupsDone = true;
      }
    if (g.GetComponent<RectMask>())
      if (auto* r = g.GetComponent<RectTransform>(); r && !Contains(ScreenRect(*r), p)) return false;
    if (g.GetComponent<Canvas>()) break;
  }
  return true;
}

// Lists parents before children and earlier siblings before later ones, so reading the result
// backwards meets the front-most object first. An inactive object hides its whole subtree.
void CollectPreOrder(GameObject& o, std::vector<GameObject*>& out) {
  if (!o.activeSelf() || o.destroyRequested()) return;
  out.push_back(&o);
  for (Transform* c : o.transform().children()) CollectPreOrder(c->gameObject(), out);
}

bool Live(const Component& c) { return !c.destroyRequested() && c.isActiveAndEnabled(); }

}  // namespace

// Starts with the object itself, so a press on a label inside a button reaches the button.
// Components that are disabled or being destroyed are passed over, and a null start gives null.
GameObject* FindHandler(GameObject* start, Component::PointerHook hook) {
  for (Transform* t = start ? &start->transform() : nullptr; t; t = t->parent()) {
    GameObject& o = t->gameObject();
    for (auto& c : o.components())
      if (c->HandlesPointer(hook) && Live(*c)) return &o;
  }
  return nullptr;
}

bool RaisePointer(Engine& engine, GameObject* target, Component::PointerHook hook, const char* name,
                  void (Component::*fn)(PointerEventData&), PointerEventData& data) {
  if (!target) return false;
  // Handlers may destroy components or change the list, so the loop walks a copy of references and
  // checks each one again just before its call.
  std::vector<Ref<Component>> snapshot;
  for (auto& c : target->components())
    if (c->HandlesPointer(hook)) snapshot.emplace_back(c.get());
  bool any = false;
  for (auto& ref : snapshot)
    if (Component* c = ref.get(); c && Live(*c)) {
      any = true;
      engine.Guard(c, name, [&] { (c->*fn)(data); });
    }
  // True means that some live component was called, not that it made use of the event.
  return any;
}

EventSystem::EventSystem(Engine& engine) : engine_(engine) {}

void EventSystem::FitCanvases() const {
  for (auto& o : engine_.objects())
    if (!o->destroyRequested())
      if (auto* c = o->GetComponent<Canvas>()) c->FitToScreen(screenSize_);
}

std::vector<Canvas*> EventSystem::CanvasesInOrder() const {
  std::vector<Canvas*> out;
  for (auto& o : engine_.objects()) {
    if (o->destroyRequested() || !o->activeInHierarchy()) continue;
    auto* c = o->GetComponent<Canvas>();
    if (!c || !c->enabled() || c->renderMode != RenderMode::ScreenSpaceOverlay) continue;
    // A canvas nested in another is drawn with its parent's tree.
    bool nested = false;
    for (const Transform* t = o->transform().parent(); t && !nested; t = t->parent())
      nested = t->gameObject().GetComponent<Canvas>() != nullptr;
    if (!nested) out.push_back(c);
  }
  // The stable sort keeps canvases with equal sortingOrder in the engine's object order.
  std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  return out;
}

// Returns hits front to back: canvases from the highest order down, and each tree in reverse
// drawing order. A child lying outside its parent's rectangle can still be hit unless a mask cuts
// it off.
std::vector<GameObject*> EventSystem::RaycastAll(glm::vec2 p) const {
  FitCanvases();
  std::vector<GameObject*> hits;
  auto canvases = CanvasesInOrder();
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    std::vector<GameObject*> order;
    CollectPreOrder((*it)->gameObject(), order);
    for (auto o = order.rbegin(); o != order.rend(); ++o) {
      GameObject& g = **o;
      auto* r = g.GetComponent<RectTransform>();
      if (!r || !TakesHits(g)) continue;
      if (Contains(ScreenRect(*r), p) && HitAllowed(g, p)) hits.push_back(&g);
    }
  }
  return hits;
}

GameObject* EventSystem::Raycast(glm::vec2 p) const {
  auto hits = RaycastAll(p);
  return hits.empty() ? nullptr : hits.front();
}

void EventSystem::SetHovered(GameObject* now) {
  GameObject* before = hovered_.get();
  if (before == now) return;
  // Exit what the pointer left, enter what it reached; shared ancestors hear neither.
  auto chain = [](GameObject* o) {
    std::vector<GameObject*> v;
    for (Transform* t = o ? &o->transform() : nullptr; t; t = t->parent()) v.push_back(&t->gameObject());
    return v;
  };
  // Moving from item A to item B in the same list exits A and enters B; the list and everything
  // above it are in both chains and hear nothing.
  auto oldChain = chain(before), newChain = chain(now);
  // Updated before the events go out, so handlers already see the new object in pointerEnter.
  hovered_ = Ref<GameObject>(now);
  data_.pointerEnter = hovered_;
  for (GameObject* o : oldChain)
    if (std::find(newChain.begin(), newChain.end(), o) == newChain.end())
      RaisePointer(engine_, o, Component::kPointerExit, "OnPointerExit", &Component::OnPointerExit, data_);
  for (GameObject* o : newChain)
    if (std::find(oldChain.begin(), oldChain.end(), o) == oldChain.end())
      RaisePointer(engine_, o, Component::kPointerEnter, "OnPointerEnter", &Component::OnPointerEnter, data_);
}

void EventSystem::PointerMove(glm::vec2 p) {
  data_.delta = p - data_.position;
  data_.position = p;
  SetHovered(Raycast(p));
  if (!held_) return;
  GameObject* drag = data_.pointerDrag.get();
  if (!drag) return;
  if (!data_.dragging) {
    // Measured from the press position, not the last move, so several small moves add up to a
    // drag. Until then no drag event is raised.
    if (glm::length(p - data_.pressPosition) < dragThreshold) return;
    data_.dragging = true;
    // A drag handled elsewhere than the press (a list under a button) cancels the click.
    if (data_.pointerPress.get() != drag) {
      // The pressed object gets its up event now; with pointerPress cleared, the release will not
      // send it a second one.
      RaisePointer(engine_, data_.pointerPress.get(), Component::kPointerUp, "OnPointerUp", &Component::OnPointerUp,
                   data_);
      eligibleForClick_ = false;
      data_.pointerPress.reset();
    }
    RaisePointer(engine_, drag, Component::kBeginDrag, "OnBeginDrag", &Component::OnBeginDrag, data_);
  }
  // Read again from its reference because OnBeginDrag may have destroyed the target. The move that
  // starts a drag raises both OnBeginDrag and OnDrag.
  RaisePointer(engine_, data_.pointerDrag.get(), Component::kDrag, "OnDrag", &Component::OnDrag, data_);
}

bool EventSystem::PointerDown(glm::vec2 p, PointerButton button) {
  // A press still held is completed first, at its last position and with its own button, so its
  // handlers get their up event before the shared data is overwritten.
  if (held_) PointerUp(data_.position, data_.button);
  data_.delta = p - data_.position;
  data_.position = data_.pressPosition = p;
  data_.button = button;
  data_.dragging = false;
  GameObject* hit = Raycast(p);
  SetHovered(hit);
  // Pressing anywhere else ends the edit of the focused field.
  InputField* field = nullptr;
  for (Transform* t = hit ? &hit->transform() : nullptr; t && !field; t = t->parent())
    field = t->gameObject().GetComponent<InputField>();
  if (InputField* f = focused_.get(); f && f != field) f->Blur();
  focused_.reset();
  if (field && field->interactable && field->isActiveAndEnabled() && GroupsAllowInteraction(field->gameObject())) {
    field->Focus();
    focused_ = Ref<InputField>(field);
  }
  // Nothing was hit, so held_ stays false and the matching release is ignored. Focus has already
  // been given up by now.
  if (!hit) return false;
  held_ = true;
  eligibleForClick_ = true;
  // The object handling the down event wins over one handling only clicks. PointerUp raises a
  // click only if this same object is also the nearest click handler at the release point.
  GameObject* press = FindHandler(hit, Component::kPointerDown);
  if (!press) press = FindHandler(hit, Component::kPointerClick);
  data_.pointerPress = Ref<GameObject>(press);
  // Looked up separately, so a button inside a scrolling list can take the press while the list
  // takes the drag.
  data_.pointerDrag = Ref<GameObject>(FindHandler(hit, Component::kDrag));
  data_.clickCount = 1;
  RaisePointer(engine_, FindHandler(hit, Component::kPointerDown), Component::kPointerDown, "OnPointerDown",
               &Component::OnPointerDown, data_);
  return true;
}

void EventSystem::PointerUp(glm::vec2 p, PointerButton button) {
  if (!held_) return;
  held_ = false;
  data_.delta = p - data_.position;
  data_.position = p;
  data_.button = button;
  GameObject* hit = Raycast(p);
  GameObject* press = data_.pointerPress.get();
  RaisePointer(engine_, press, Component::kPointerUp, "OnPointerUp", &Component::OnPointerUp, data_);
  // Releasing on another child of the pressed object still clicks, since the handler is found by
  // climbing. A drag handled by the pressed object itself does not take the click away.
  if (eligibleForClick_ && press && FindHandler(hit, Component::kPointerClick) == press)
    RaisePointer(engine_, press, Component::kPointerClick, "OnPointerClick", &Component::OnPointerClick, data_);
  if (data_.dragging) {
    // The drop comes before the end of the drag, and pointerDrag is cleared after both, so the
    // drop handler can still read what was dragged.
    RaisePointer(engine_, FindHandler(hit, Component::kDrop), Component::kDrop, "OnDrop", &Component::OnDrop, data_);
    RaisePointer(engine_, data_.pointerDrag.get(), Component::kEndDrag, "OnEndDrag", &Component::OnEndDrag, data_);
  }
  data_.dragging = false;
  data_.pointerPress.reset();
  data_.pointerDrag.reset();
  SetHovered(hit);
}

bool EventSystem::Scroll(glm::vec2 p, glm::vec2 lines) {
  data_.position = p;
  data_.scrollDelta = lines;
  GameObject* hit = Raycast(p);
  bool taken = RaisePointer(engine_, FindHandler(hit, Component::kScroll), Component::kScroll, "OnScroll",
                            &Component::OnScroll, data_);
  // The data is shared by later events, which must not carry an old scroll amount.
  data_.scrollDelta = {0, 0};
  // Also true when the pointer is over UI that ignores scrolling, so callers can tell that the UI
  // was under it.
  return taken || hit != nullptr;
}

// The stored reference can outlast the edit, so a field that has lost focus or been disabled
// counts as none, and typed text is then dropped.
InputField* EventSystem::focused() const {
  InputField* f = focused_.get();
  return f && f->focused() && f->isActiveAndEnabled() ? f : nullptr;
}

void EventSystem::TypeText(std::string_view utf8) {
  if (InputField* f = focused()) f->InsertText(utf8);
}
void EventSystem::Backspace() {
  if (InputField* f = focused()) f->Backspace();
}
void EventSystem::Submit() {
  if (InputField* f = focused()) f->Blur();
  focused_.reset();
}

}  // namespace brawl
