// The window of `brawl play` and `brawl autoplay --window`: opens it on an engine, saves screenshots at screen
// changes and at the battle's moments, and lets other commands (the tour) ask for a screenshot.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/options.h"
#include "app/replay.h"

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
// The engine's window leaves the frames of engine.Tick() undrawn while held; DrawWindowFrame draws and shows the
// current state (paced to the display). `brawl play` runs the steps due and then draws once. No-ops without one.
void HoldWindowFrames(Engine& engine, bool hold);
void DrawWindowFrame(Engine& engine);
// True once the player closed the engine's window.
bool WindowClosed(Engine& engine);

class ReplayPlayer;

struct WatchOptions {
  double limitSeconds = 600;
  // Called after each drawn frame (a test drives the player or the window's events from here).
  std::function<void(ReplayPlayer&)> onFrame;
};

struct Watched {
  bool played = false;                    // the engine had a window and the replay was shown in it
  std::optional<std::string> difference;  // the first difference from the recording the player found
  Replayed result;                        // how far it got when the player was closed
  std::string why;                        // why it was not played
};

// Plays `replay` in the engine's window, on an engine of its own, with the playback controls, until the viewer
// closes it (Close, Escape) or the window; the window then draws and feeds `engine` again, which stood still
// meanwhile, in the scene it was in. Closing the window asks `engine` to quit.
Watched WatchReplay(Engine& engine, const protocol::Replay& replay, const WatchOptions& options = {});
// Between two frames of the game: when the engine's battle::ReplayWatchRequest holds a replay (the menu's Watch),
// the request is cleared and the replay played as above; true when there was one.
bool PlayRequestedReplay(Engine& engine, const WatchOptions& options = {});

}  // namespace brawl::app
