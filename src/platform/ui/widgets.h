// UI widgets as scene components: rectangles, canvases, canvas groups, images, texts, buttons, input fields.
// They hold state only; drawing and pointer routing are layered on top of them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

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

enum class RenderMode { ScreenSpaceOverlay, WorldSpace };

// The root of a UI tree. A screen-space canvas covers the window: its layout is made for the reference
// resolution and scaled to the window, matching width and height equally (FitToScreen). A world-space
// canvas (overhead health bars) sits in the 3D scene at its object's transform, `worldUnitsPerPixel` large.
class Canvas : public Component {
 public:
  float scaleFactor = 1.0f;  // screen pixels per layout unit
  UIRect pixelRect{0, 0, 1920, 1080};
  int sortingOrder = 0;
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  glm::vec2 referenceResolution{1920.0f, 1080.0f};
  // Expand: scale with the shorter side, so the whole reference canvas fits in any window (4:3 to 21:9) and the
  // extra room goes to the anchors; MatchWidthOrHeight: the blend below.
  enum class ScaleMode { Expand, MatchWidthOrHeight };
  ScaleMode scaleMode = ScaleMode::Expand;
  float matchWidthOrHeight = 0.5f;  // 0: scale by width, 1: by height, between: geometric blend
  float worldUnitsPerPixel = 0.01f;

  // Covers a window of this size in pixels and sets the scale factor from the reference resolution.
  void FitToScreen(glm::vec2 screenPixels);
};

// Clips the drawing and the pointer hits of everything below it to its rectangle (scroll views).
class RectMask : public Component {};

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
  bool raycastTarget = true;  // takes pointer hits (they then go to the nearest handler above)
  bool preserveAspect = false;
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

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight,
};

class Text : public Component {
 public:
  std::string text;
  glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
  int fontSize = 14;
  std::string font = "Arial.ttf";  // a resource name; the window maps it onto the bundled font
  TextAnchor alignment = TextAnchor::MiddleCenter;
  bool wrap = true;  // break lines at the rectangle's width
  bool bold = false;
  bool raycastTarget = false;  // labels let the pointer through to what they label
};

class InputField : public Component {
 public:
  std::string text;
  std::string placeholder;  // shown greyed while the text is empty
  int characterLimit = 0;   // 0: no limit
  bool interactable = true;
  Event<const std::string&> onValueChanged;
  Event<const std::string&> onEndEdit;

  // Sets the text as typing would, honouring the limit and telling the listeners.
  void Type(const std::string& value);

  // Keyboard editing while focused (the event system focuses a field when it is pressed).
  bool focused() const { return focused_; }
  void Focus();
  void Blur();                             // ends the edit: onEndEdit when the text changed since the focus
  void InsertText(std::string_view utf8);  // at the end, up to the limit
  void Backspace();                        // removes the last character (a whole UTF-8 sequence)

 private:
  bool focused_ = false;
  std::string textAtFocus_;
};

// True when the object is active and every canvas group above it (up to one that ignores its parents)
// lets it take pointer input.
bool GroupsAllowInteraction(const GameObject& object);

// Tints a button's picture takes in each state (multiplied with the picture's own colour).
struct ColorBlock {
  glm::vec4 normal{1.0f};
  glm::vec4 highlighted{0.92f, 0.92f, 0.92f, 1.0f};
  glm::vec4 pressed{0.75f, 0.75f, 0.75f, 1.0f};
  glm::vec4 disabled{0.6f, 0.6f, 0.6f, 0.5f};
};

class Button : public Component {
 public:
  bool interactable = true;
  ColorBlock colors;
  Event<> onClick;

  // Active, enabled, interactable and not inside a non-interactable canvas group.
  bool IsInteractable() const;
  // Presses the button as a player would; false (and nothing happens) when it cannot be pressed.
  bool Click();
  // The tint for the current state: disabled, pressed, under the pointer or normal.
  glm::vec4 CurrentTint() const;
  bool hovered() const { return hovered_; }
  bool held() const { return held_; }

  void OnPointerClick(PointerEventData& data) override;
  void OnPointerDown(PointerEventData& data) override;
  void OnPointerUp(PointerEventData& data) override;
  void OnPointerEnter(PointerEventData& data) override;
  void OnPointerExit(PointerEventData& data) override;

 private:
  bool hovered_ = false;
  bool held_ = false;
};

}  // namespace brawl
