// DrawnGame: a test engine with a real offscreen window that draws one frame and answers what colour is where.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include <glm/glm.hpp>

#include "frontend/frontend.h"
#include "platform/core/engine.h"
#include "platform/ui/event_system.h"
#include "platform/ui/widgets.h"

namespace brawl::testing {

struct Frame {
  frontend::Frontend& fe;
  // RGBA at a screen pixel (origin lower-left) of the last drawn frame.
  glm::ivec4 At(glm::vec2 p) const {
    return glm::ivec4(fe.window().ReadPixel(static_cast<int>(p.x), static_cast<int>(p.y)));
  }
  glm::ivec4 At(const UIRect& r, glm::vec2 rel) const { return At({r.x + r.width * rel.x, r.y + r.height * rel.y}); }
};

// Opens the window on the engine (hidden, 1280x720, no sound); fails the test when no GL 3.3 context can be made.
inline void OpenWindow(frontend::Frontend& fe, int w = 1280, int h = 720) {
  frontend::WindowOptions o;
  o.width = w;
  o.height = h;
  o.hidden = true;
  o.vsync = false;
  std::string why;
  ASSERT_TRUE(fe.Open(o, why, false)) << "no offscreen GL window: " << why;
}

inline Frame Draw(frontend::Frontend& fe) {
  fe.Draw();
  return Frame{fe};
}

inline bool Near(glm::ivec4 got, glm::vec4 want, int tolerance = 6) {
  const glm::ivec4 w(glm::round(want * 255.0f));
  return std::abs(got.r - w.r) <= tolerance && std::abs(got.g - w.g) <= tolerance && std::abs(got.b - w.b) <= tolerance;
}

// Synthetic SDL mouse events at a screen point (origin lower-left), as the window would deliver them.
inline void PushMouse(Uint32 type, glm::vec2 screen, int windowHeight = 720) {
  SDL_Event e{};
  e.type = type;
  const int x = static_cast<int>(screen.x), y = windowHeight - static_cast<int>(screen.y);
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = SDL_BUTTON_LMASK;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
  }
  SDL_PushEvent(&e);
}

// An element's screen rectangle with every canvas fitted to the window first (as drawing and hit tests do).
// A key pressed and let go, as the window reads it.
inline void PressKey(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  SDL_PushEvent(&e);
}

inline UIRect RectOf(const GameObject& o) {
  o.engine().Service<EventSystem>().FitCanvases();
  return ScreenRect(*o.GetComponent<RectTransform>());
}

inline std::string Str(glm::ivec4 c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

inline glm::vec2 Centre(const UIRect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

}  // namespace brawl::testing
