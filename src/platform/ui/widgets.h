// UI widgets as scene components: rectangles, canvases, canvas groups, images, texts, buttons, input fields.
// They hold state only; drawing and pointer routing are layered on top of them.
#pragma once

#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/ui/pointer_event_data.h"

namespace brawl {

// A rectangle in pixels or layout units: x, y of the lower-left corner, then width and height.
struct UIRect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const UIRect&, const UIRect&) = default;
};

// Placement of a UI element relative to its parent rectangle.
class RectTransform : public Component {
 public:
  glm::vec2 anchorMin{0.5f};
  glm::vec2 anchorMax{0.5f};
  glm::vec2 pivot{0.5f};
  glm::vec2 anchoredPosition{0.0f};  // pivot position relative to the anchors, in layout units
  glm::vec2 sizeDelta{100.0f};       // size when both anchors coincide

  // The element's rectangle in its parent's layout space, with the given parent size.
  UIRect RectIn(glm::vec2 parentSize) const;
  // Parent size taken from the nearest RectTransform above (or the canvas's pixel rectangle); this rect.
  UIRect rect() const;
};

// The root of a UI tree.
class Canvas : public Component {
 public:
  float scaleFactor = 1.0f;  // screen pixels per layout unit
  UIRect pixelRect{0, 0, 1920, 1080};
  int sortingOrder = 0;
};

// Opacity and pointer behaviour for an element and everything below it.
class CanvasGroup : public Component {
 public:
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;

  void Show();  // opaque, interactable, blocking pointer hits
  void Hide();  // transparent, not interactable, letting pointer hits through
  // Active and not faded out, counting the groups above it.
  bool IsVisible() const;
};

// A picture asset by name.
struct Sprite {
  std::string name;
  glm::vec2 size{0.0f};
};

enum class ImageType { Simple, Filled };

class Image : public Component {
 public:
  std::string spriteName;
  std::shared_ptr<Sprite> sprite;
  glm::vec4 color{1.0f};
  ImageType type = ImageType::Simple;

  float fillAmount() const { return fillAmount_; }
  void SetFillAmount(float amount);  // kept within 0..1
  // Looks the sprite up among the engine's assets; keeps only the name when it is not registered.
  void SetSprite(const std::string& name);

 private:
  float fillAmount_ = 1.0f;
};

class Text : public Component {
 public:
  std::string text;
  glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
  int fontSize = 14;
};

class InputField : public Component {
 public:
  std::string text;
  int characterLimit = 0;  // 0: no limit
  Event<const std::string&> onValueChanged;
  Event<const std::string&> onEndEdit;

  // Sets the text as typing would, honouring the limit and telling the listeners.
  void Type(const std::string& value);
};

// True when the object is active and every canvas group above it (up to one that ignores its parents)
// lets it take pointer input.
bool GroupsAllowInteraction(const GameObject& object);

class Button : public Component {
 public:
  bool interactable = true;
  Event<> onClick;

  // Active, enabled, interactable and not inside a non-interactable canvas group.
  bool IsInteractable() const;
  // Presses the button as a player would; false (and nothing happens) when it cannot be pressed.
  bool Click();
  // A left click from the pointer presses it.
  void OnPointerClick(PointerEventData& data);
};

}  // namespace brawl
