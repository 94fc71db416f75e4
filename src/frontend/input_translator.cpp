// SDL events to PointerInput (which hands presses to the UI first), EventSystem typing and wheel, Keyboard keys.
#include "frontend/input_translator.h"

#include <SDL.h>

#include <algorithm>
#include <string>

#include "platform/core/engine.h"
#include "platform/input/pointer_input.h"
#include "platform/ui/back_control.h"
#include "platform/ui/event_system.h"

namespace brawl::frontend {
namespace {

// Turns SDL events into calls on the engine's pointer, UI and keyboard services. Points pass
// through ToScreen, whose scale comes from the last SetSizes call, so sizes must be set again
// whenever the window changes. Mouse and touch end in the same pointer calls, with fingerDown_
// carrying a touch from one event to the next. Handle returns false only for a quit or
// window-close event.
bool KeyOf(SDL_Keycode code, Key& key) {
  switch (code) {
    case SDLK_w:
      key = Key::W;
      return true;
    case SDLK_a:
      key = Key::A;
      return true;
    case SDLK_s:
      key = Key::S;
      return true;
    case SDLK_d:
      key = Key::D;
      return true;
    case SDLK_UP:
      key = Key::Up;
      return true;
    case SDLK_DOWN:
      key = Key::Down;
      return true;
    case SDLK_LEFT:
      key = Key::Left;
      return true;
    case SDLK_RIGHT:
      key = Key::Right;
      return true;
    case SDLK_SPACE:
      key = Key::Space;
      return true;
    default:
      return false;
  }
}

}  // namespace

void InputTranslator::SetSizes(glm::ivec2 window, glm::ivec2 drawable) {
  // Sizes of at least 1 keep ToScreen from dividing by zero.
  window_ = glm::max(window, glm::ivec2(1));
  drawable_ = glm::max(drawable, glm::ivec2(1));
  engine_.Service<EventSystem>().SetScreenSize(glm::vec2(drawable_));
}

glm::vec2 InputTranslator::ToScreen(float x, float y) const {
  // SDL counts y downwards and the engine upwards. With a 1280x720 window and a 2560x1440
  // drawable, (100, 50) becomes (200, 1340).
  const glm::vec2 k = glm::vec2(drawable_) / glm::vec2(window_);
  return {x * k.x, drawable_.y - y * k.y};
}

// Escape acts on the top-most open layer (the rule lives with the UI, so scenes and tests share it).
void InputTranslator::Back() { PressEscape(engine_); }

bool InputTranslator::Handle(const SDL_Event& e) {
  auto& pointer = engine_.Service<PointerInput>();
  auto& events = engine_.Service<EventSystem>();
  auto& keys = engine_.Service<Keyboard>();
  switch (e.type) {
    case SDL_QUIT:
      return false;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) return false;
      break;
    case SDL_MOUSEMOTION:
      // Mouse events that SDL makes from touches are dropped, because the finger cases below
      // already handle them.
      if (e.motion.which != SDL_TOUCH_MOUSEID)
        pointer.MoveTo(ToScreen(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
        pointer.Press(ToScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
        // Moving first makes the release happen where the button came up, even if no motion event
        // reported that point.
        pointer.MoveTo(ToScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
        pointer.Release();
      }
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Touch points come normalised to the window; the first finger acts as the pointer.
      const glm::vec2 p = ToScreen(e.tfinger.x * window_.x, e.tfinger.y * window_.y);
      // A further finger-down while one is held does not press again.
      if (e.type == SDL_FINGERDOWN && !fingerDown_) {
        fingerDown_ = true;
        pointer.MoveTo(p);
        pointer.Press(p);
      } else if (e.type == SDL_FINGERMOTION && fingerDown_) {
        pointer.MoveTo(p);
      } else if (e.type == SDL_FINGERUP && fingerDown_) {
        fingerDown_ = false;
        pointer.MoveTo(p);
        pointer.Release();
      }
      break;
    }
    case SDL_MOUSEWHEEL:
      events.Scroll(pointer.position(), {static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)});
      break;
    case SDL_TEXTINPUT:
      events.TypeText(e.text.text);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = e.type == SDL_KEYDOWN;
      keys.attached = true;
      // Key repeat is let through here, so holding the key goes on deleting; Escape ignores
      // repeats, so one long press goes back once.
      if (down && e.key.keysym.sym == SDLK_BACKSPACE) events.Backspace();
      if (down && (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)) events.Submit();
      if (down && e.key.keysym.sym == SDLK_ESCAPE && !e.key.repeat) Back();
      // Letters typed into a field are text, not moves.
      Key k;
      // Only key-down is withheld while a field has focus. Key-up still passes, or a key held when
      // the field gained focus would stay pressed.
      if (KeyOf(e.key.keysym.sym, k) && !(down && events.focused())) keys.Set(k, down);
      break;
    }
    default:
      break;
  }
  return true;
}

}  // namespace brawl::frontend
