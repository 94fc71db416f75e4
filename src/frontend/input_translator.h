// InputTranslator: the one place SDL events become the engine's input — pointer, wheel, text, keys, resize.
#pragma once

#include <glm/glm.hpp>

union SDL_Event;

namespace brawl {
class Engine;
}

namespace brawl::frontend {

class InputTranslator {
 public:
  explicit InputTranslator(Engine& engine) : engine_(engine) {}
  // Window size in screen coordinates and drawable size in pixels (they differ on high-DPI screens).
  void SetSizes(glm::ivec2 window, glm::ivec2 drawable);
  // False when the event asks to close the program.
  bool Handle(const SDL_Event& event);

 private:
  glm::vec2 ToScreen(float x, float y) const;  // SDL window point -> drawable pixels, origin lower-left
  void Back();
  Engine& engine_;
  glm::ivec2 window_{1280, 720};
  glm::ivec2 drawable_{1280, 720};
  bool fingerDown_ = false;
};

}  // namespace brawl::frontend
