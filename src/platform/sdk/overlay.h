// Overlay: the full-screen canvas the desktop SDKs show over the game (an ad, the share dialog).
#pragma once

#include <string>

#include <glm/glm.hpp>

namespace brawl {
class Engine;
class GameObject;
class Text;
class Button;
}  // namespace brawl

namespace brawl::sdk {

struct Overlay {
  GameObject* root = nullptr;  // the canvas object; destroy it to close the overlay
  GameObject* panel = nullptr;
  Text* title = nullptr;
  Text* body = nullptr;
};

// A canvas above every game canvas, kept across scene changes, with a shade, a centred panel, a title and a
// body text. `name` names the canvas object (tests and autoplay find it by it).
Overlay MakeOverlay(Engine& engine, const std::string& name, const std::string& title, const std::string& body,
                    glm::vec4 panelColor);
// A button on the overlay's panel at `pos` (layout units from the panel's centre) with a label named "Text".
Button* OverlayButton(Engine& engine, Overlay& overlay, const std::string& name, glm::vec2 pos,
                      const std::string& label, glm::vec4 color);

}  // namespace brawl::sdk
