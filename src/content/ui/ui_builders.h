// Builders for screen layouts: a panel, a button, a label, a picture, an input field and a scrolling list,
// each one call, so that a screen's layout reads like its description.
#pragma once

#include <functional>
#include <string>

#include <glm/glm.hpp>

#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

namespace brawl {

class Engine;
class GameObject;
class Transform;

namespace ui {

// Where an element sits in its parent: its size, and its pivot at `pos` from the anchor point
// (both anchors at `anchor`), in layout units of the 1920x1080 reference canvas.
struct Place {
  glm::vec2 pos{0.0f};
  glm::vec2 size{100.0f};
  glm::vec2 anchor{0.5f};
  glm::vec2 pivot{0.5f};
  bool stretch = false;  // fill the parent (inset by pos.x horizontally, pos.y vertically)

  static Place At(glm::vec2 pos, glm::vec2 size) { return {pos, size}; }
  static Place Fill(glm::vec2 inset = {0, 0}) { return {inset, {0, 0}, {0.5f, 0.5f}, {0.5f, 0.5f}, true}; }
  static Place TopLeft(glm::vec2 pos, glm::vec2 size) { return {{pos.x, -pos.y}, size, {0, 1}, {0, 1}}; }
  static Place TopRight(glm::vec2 pos, glm::vec2 size) { return {{-pos.x, -pos.y}, size, {1, 1}, {1, 1}}; }
  static Place Top(float y, glm::vec2 size) { return {{0, -y}, size, {0.5f, 1}, {0.5f, 1}}; }
  static Place Bottom(float y, glm::vec2 size) { return {{0, y}, size, {0.5f, 0}, {0.5f, 0}}; }
  static Place BottomLeft(glm::vec2 pos, glm::vec2 size) { return {pos, size, {0, 0}, {0, 0}}; }
  static Place BottomRight(glm::vec2 pos, glm::vec2 size) { return {{-pos.x, pos.y}, size, {1, 0}, {1, 0}}; }
};

// The palette every screen shares.
namespace colors {
inline constexpr glm::vec4 kBackdrop{0.07f, 0.09f, 0.16f, 1.0f};
inline constexpr glm::vec4 kPanel{0.13f, 0.16f, 0.27f, 1.0f};
inline constexpr glm::vec4 kPanelLight{0.20f, 0.24f, 0.38f, 1.0f};
inline constexpr glm::vec4 kShade{0.0f, 0.0f, 0.0f, 0.65f};
inline constexpr glm::vec4 kAccent{0.98f, 0.62f, 0.12f, 1.0f};
inline constexpr glm::vec4 kPrimary{0.20f, 0.52f, 0.92f, 1.0f};
inline constexpr glm::vec4 kGood{0.22f, 0.70f, 0.36f, 1.0f};
inline constexpr glm::vec4 kDanger{0.82f, 0.22f, 0.22f, 1.0f};
inline constexpr glm::vec4 kNeutral{0.38f, 0.42f, 0.52f, 1.0f};
inline constexpr glm::vec4 kText{0.96f, 0.96f, 0.98f, 1.0f};
inline constexpr glm::vec4 kTextDim{0.72f, 0.76f, 0.84f, 1.0f};
inline constexpr glm::vec4 kTextDark{0.08f, 0.08f, 0.12f, 1.0f};
inline constexpr glm::vec4 kField{0.95f, 0.96f, 0.98f, 1.0f};
}  // namespace colors

// A bare rectangle (no picture): a group to place children in.
GameObject& Node(Engine& e, std::string name, Transform& parent, Place place);
// A filled rectangle, optionally with a sprite (resource path).
GameObject& Panel(Engine& e, std::string name, Transform& parent, Place place, glm::vec4 color = colors::kPanel,
                  const std::string& sprite = {});
Text* Label(Engine& e, std::string name, Transform& parent, Place place, std::string text, int fontSize = 32,
            TextAnchor align = TextAnchor::MiddleCenter, glm::vec4 color = colors::kText);
Image* Picture(Engine& e, std::string name, Transform& parent, Place place, const std::string& sprite,
               glm::vec4 color = glm::vec4(1.0f));
// A coloured button with a centred label named "Text".
Button* MakeButton(Engine& e, std::string name, Transform& parent, Place place, std::string label,
                   glm::vec4 color = colors::kPrimary, int fontSize = 34);
// A white field with a dark text and a grey placeholder.
InputField* Field(Engine& e, std::string name, Transform& parent, Place place, std::string placeholder,
                  int characterLimit = 0);
// A clipped scroll view named `name`; returns its content object (named name + "Content"), whose children
// are laid out as `kind` (rows of the given height for a vertical list; cells for a grid).
GameObject& List(Engine& e, std::string name, Transform& parent, Place place, LayoutKind kind,
                 glm::vec2 cellSize = {0, 100}, glm::vec2 spacing = {12, 12});
// A question over everything under it: a modal panel named `name` with the question, a "Stay" way back that
// closes it, and the control `confirmName` that does what was asked. It starts hidden; open it with SetActive.
GameObject& Question(Engine& e, std::string name, Transform& parent, const std::string& question,
                     std::string confirmName, const std::string& confirmLabel, std::function<void()> onConfirm,
                     int fontSize = 56, glm::vec2 size = {800, 380});

// A full-screen screen: a group that shows or hides it, on a backdrop, with a title bar and an optional
// "Back" button (named "BackButton") in its top-left corner.
struct Screen {
  GameObject* root = nullptr;
  CanvasGroup* group = nullptr;
  Button* back = nullptr;
};
Screen MakeScreen(Engine& e, std::string name, Transform& parent, std::string title, bool withBack = true);

}  // namespace ui
}  // namespace brawl
