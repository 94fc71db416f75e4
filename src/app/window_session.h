// The window of `brawl play` and `brawl autoplay --window`: opens it on an engine, saves screenshots at screen
// changes and at the battle's moments, and lets other commands (the tour) ask for a screenshot.
#pragma once

#include <memory>
#include <string>

#include "app/options.h"

namespace brawl {
class Engine;
}

namespace brawl::app {

class WindowSession;
struct WindowSessionDeleter {
  void operator()(WindowSession* s) const;
};
using WindowHandle = std::unique_ptr<WindowSession, WindowSessionDeleter>;

// Opens a window drawing the engine (hooks added to it). Null with a one-line reason when there is no window,
// no OpenGL 3.3, or the program was built without one. `everyFrame` false draws every fourth frame (autoplay).
WindowHandle OpenWindow(Engine& engine, const AppOptions& options, bool everyFrame, std::string& why);
// Saves a screenshot named for the scene and this moment when the engine has a window with a screenshot
// folder; does nothing otherwise.
void ScreenshotMoment(Engine& engine, const std::string& moment);
// True once the player closed the engine's window.
bool WindowClosed(Engine& engine);

}  // namespace brawl::app
