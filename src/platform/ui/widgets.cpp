// UI widget state: rectangles, group visibility rules, image fill, input typing and button presses.
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"

namespace brawl {

// Anchors are fractions of the parent, and `sizeDelta` is added to the span between them. In a
// parent 1000 wide, anchors 0 and 1 with `sizeDelta` -20 and a centred pivot give width 980 at x =
// 10.
UIRect RectTransform::RectIn(glm::vec2 parentSize) const {
  glm::vec2 lo = anchorMin * parentSize;
  glm::vec2 hi = anchorMax * parentSize;
  glm::vec2 size = (hi - lo) + sizeDelta;
  glm::vec2 anchorRef = lo + (hi - lo) * pivot;
  glm::vec2 corner = anchorRef + anchoredPosition - size * pivot;
  return UIRect{corner.x, corner.y, size.x, size.y};
}

// Recurses through the nearest RectTransform above until a canvas or the root ends the chain;
// nothing is cached. With neither above, the parent size is zero and only `sizeDelta` gives a
// size. The position is relative to the parent's corner, not to the screen.
UIRect RectTransform::rect() const {
  const Transform* p = gameObject().transform().parent();
  glm::vec2 parentSize{0.0f};
  for (; p; p = p->parent()) {
    if (auto* r = p->gameObject().GetComponent<RectTransform>()) {
      UIRect pr = r->rect();
      parentSize = {pr.width, pr.height};
      break;
    }
    if (auto* c = p->gameObject().GetComponent<Canvas>()) {
      // Pixels become layout units here: 3840 pixels at scale 2 are 1920 units.
      parentSize = glm::vec2(c->pixelRect.width, c->pixelRect.height) / std::max(c->scaleFactor, 1e-6f);
      break;
    }
  }
  return RectIn(parentSize);
}

void Canvas::FitToScreen(glm::vec2 screen) {
  // An empty window keeps the last fit; a zero size would give a zero scale or an infinite
  // logarithm.
  if (renderMode == RenderMode::WorldSpace || screen.x <= 0 || screen.y <= 0) return;
  pixelRect = UIRect{0, 0, screen.x, screen.y};
  const float sw = screen.x / referenceResolution.x, sh = screen.y / referenceResolution.y;
  if (scaleMode == ScaleMode::Expand) {
    // A 1600x1200 window on a 1920x1080 reference gives 0.83 and 1.11; taking 0.83 keeps the full
    // width visible.
    scaleFactor = std::min(sw, sh);
    return;
  }
  // Blending logarithms makes opposite ratios cancel: 2 and 0.5 at an even blend give 1, where a
  // plain average would give 1.25.
  const float lw = std::log2(sw), lh = std::log2(sh);
  scaleFactor = std::exp2(lw + (lh - lw) * matchWidthOrHeight);
}

void CanvasGroup::Show() {
  alpha = 1.0f;
  interactable = true;
  blocksRaycasts = true;
}

void CanvasGroup::Hide() {
  alpha = 0.0f;
  interactable = false;
  blocksRaycasts = false;
}

bool CanvasGroup::IsVisible() const {
  if (!gameObject().activeInHierarchy()) return false;
  for (const Transform* t = &gameObject().transform(); t; t = t->parent()) {
    for (auto* g : t->gameObject().GetComponents<CanvasGroup>()) {
      // Tested before `ignoreParentGroups`, so a group that ignores its parents is still hidden by
      // its own alpha.
      if (g->alpha <= 0.0f) return false;
      if (g->ignoreParentGroups) return true;
    }
  }
  return true;
}

void Image::SetFillAmount(float amount) { fillAmount_ = std::clamp(amount, 0.0f, 1.0f); }

void Image::SetSprite(const std::string& name) {
  spriteName = name;
  sprite = engine().resources().Load<Sprite>(name);
}

namespace {
// Cuts `s` after `limit` UTF-8 characters (0: no limit).
void LimitCharacters(std::string& s, int limit) {
  if (limit <= 0) return;
  int characters = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. With limit 2, "aéb" is
    // cut at index 3, where the third character starts, leaving "aé".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (++characters > limit) {
      s.resize(i);
      return;
    }
  }
}
}  // namespace

void InputField::Type(const std::string& value) {
  std::string next = value;
  // The limit counts characters, so a cut never splits a UTF-8 sequence.
  LimitCharacters(next, characterLimit);
  // Compared after the cut, so a value that differs only beyond the limit tells no listener.
  if (next == text) return;
  text = next;
  onValueChanged.Invoke(text);
  onEndEdit.Invoke(text);
}

void InputField::Focus() {
  // A repeated focus must not replace the saved text, or Blur would miss the changes made so far.
  if (focused_) return;
  focused_ = true;
  textAtFocus_ = text;
}

void InputField::Blur() {
  if (!focused_) return;
  // Cleared before the listeners run, so a listener that calls Blur again does not end the edit
  // twice.
  focused_ = false;
  if (text != textAtFocus_) onEndEdit.Invoke(text);
}

void InputField::InsertText(std::string_view utf8) {
  if (!interactable) return;
  std::string next = text;
  next.append(utf8);
  LimitCharacters(next, characterLimit);
  // Equal when the field is already full, and then no change is announced.
  if (next == text) return;
  text = std::move(next);
  onValueChanged.Invoke(text);
}

void InputField::Backspace() {
  if (!interactable || text.empty()) return;
  // Steps back from the last byte to the one that starts the character, stopping at index 0 even
  // in malformed text.
  std::size_t cut = text.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  onValueChanged.Invoke(text);
}

bool GroupsAllowInteraction(const GameObject& object) {
  if (!object.activeInHierarchy()) return false;
  for (const Transform* t = &object.transform(); t; t = t->parent()) {
    for (auto* g : t->gameObject().GetComponents<CanvasGroup>()) {
      // The group's own flag counts even when it ignores its parents, hence the order of these two
      // tests.
      if (!g->interactable) return false;
      if (g->ignoreParentGroups) return true;
    }
  }
  return true;
}

bool Button::IsInteractable() const {
  return interactable && enabled() && !destroyRequested() && GroupsAllowInteraction(gameObject());
}

// True means the press was accepted, even if no listener is attached. OnPointerClick comes through
// here too, so a button disabled between press and release does not fire.
bool Button::Click() {
  if (!IsInteractable()) return false;
  // A failing listener is logged like a failing hook; the press still counts.
  engine().Guard(this, "onClick", [&] { onClick.Invoke(); });
  return true;
}

void Button::OnPointerClick(PointerEventData& data) {
  if (data.button == PointerButton::Left) Click();
}

void Button::OnPointerDown(PointerEventData& data) {
  if (data.button == PointerButton::Left) held_ = true;
}
void Button::OnPointerUp(PointerEventData&) { held_ = false; }
void Button::OnPointerEnter(PointerEventData&) { hovered_ = true; }
void Button::OnPointerExit(PointerEventData&) { hovered_ = false; }

glm::vec4 Button::CurrentTint() const {
  // The first match wins: a disabled button shows no press, and a held one, usually also under the
  // pointer, shows pressed rather than highlighted.
  if (!IsInteractable()) return colors.disabled;
  if (held_) return colors.pressed;
  if (hovered_) return colors.highlighted;
  return colors.normal;
}

}  // namespace brawl
