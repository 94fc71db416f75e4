// Frontend: one window drawing one engine — the 3D pass from the main camera, the canvases on top, SDL input
// fed to the engine, sound output, and numbered PNG screenshots.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "frontend/window.h"

union SDL_Event;

namespace brawl {
class Engine;
}

namespace brawl::frontend {

class FramePacer;

// What the window's owner may take before the engine sees it: a key pressed (its SDL key code, which for letters,
// digits and signs is the character itself) or the left button (or a finger) pressed at a screen point (pixels,
// origin lower-left).
struct WindowInput {
  enum class Kind { Key, Press } kind = Kind::Key;
  int key = 0;
  glm::vec2 at{0.0f};
};

struct FrameStats {
  double drawMs = 0;   // CPU time to build and issue the frame, including the GL finish when measured
  double frameMs = 0;  // time from one shown frame to the next, smoothed (what the frame-time readout shows)
  int drawCalls = 0;   // 3D + UI
  int worldDrawCalls = 0;
  int uiDrawCalls = 0;
  int instances = 0;
};

class Frontend {
 public:
  explicit Frontend(Engine& engine);
  ~Frontend();
  Frontend(const Frontend&) = delete;
  Frontend& operator=(const Frontend&) = delete;

  // Opens the window and the GL context; false with a one-line reason.
  bool Open(const WindowOptions& options, std::string& why, bool sound = true);
  // Adds the engine hooks: events polled at the start of each frame, the frame drawn and shown after LateUpdate
  // (every `drawEvery`-th frame; screenshots always draw).
  void Attach(int drawEvery = 1);
  // Takes the engine's hooks away again (the owner then polls and draws the frames itself).
  void Detach();
  // Draws and feeds another engine from now on (detached first; Attach again when the hooks are wanted). The
  // window, its size and its settings stay; false with a reason when the drawing parts cannot be made again.
  bool Retarget(Engine& engine, std::string& why);
  Engine& engine() { return *engine_; }
  // Sees each key press and left-button press first; returning true keeps it from the engine.
  void SetInputFilter(std::function<bool(const WindowInput&)> filter) { filter_ = std::move(filter); }
  // While held, the attached render hook leaves the frame undrawn (sound still follows): the owner runs several
  // engine frames and then draws one itself with Frame().
  void HoldFrames(bool hold) { held_ = hold; }
  // Starts and stops the voices of the engine's sound sources (the render hook does it when attached).
  void UpdateSound();
  // A wall-clock game, not a fixed-step run: frames are held to the display's refresh (by vsync where the
  // driver really waits for it, else by sleeping to a deadline), and a screen without a 3D view whose picture
  // has not changed is not drawn again.
  void SetFramePacing(bool on);
  // The frame-time readout in the top-left corner (F3 toggles it in the window).
  void SetShowFrameTime(bool on) { showFrameTime_ = on; }
  bool showFrameTime() const { return showFrameTime_; }
  // How frames are paced (null until pacing is on).
  const FramePacer* pacer() const { return pacer_.get(); }
  // Frames drawn and frames left out because nothing changed, since the window opened.
  long framesDrawn() const { return framesDrawn_; }
  long framesSkipped() const { return framesSkipped_; }
  // Reads pending SDL events into the engine; false once the window was closed.
  bool PollEvents();
  // Draws the engine's current state into the back buffer (not shown yet).
  void Draw();
  // The frame of the render hook: drawn and shown (or left out on an unchanged idle screen), then paced.
  void Frame();
  // Shows the back buffer.
  void Present();
  bool closed() const { return closed_; }

  // Screenshots go to this folder, numbered in order ("0001-Menu-signup.png").
  void SetScreenshotDir(std::filesystem::path dir) { shotDir_ = std::move(dir); }
  const std::filesystem::path& screenshotDir() const { return shotDir_; }
  // Draws the current frame and saves it named for the scene and the moment; false with a reason.
  bool Screenshot(const std::string& moment, std::string& why);
  int screenshotCount() const { return shots_; }

  const FrameStats& stats() const { return stats_; }
  Window& window() { return window_; }
  class InputTranslator& input();

 private:
  struct Parts;
  void DrawBuilt(glm::ivec2 size, bool uiBuilt);
  bool BuildUi(glm::ivec2 size);
  void Pace(bool presented);
  std::string FrameTimeLine() const;
  bool MakeParts(std::string& why);
  bool Filtered(const SDL_Event& event);
  Engine* engine_;
  Window window_;
  bool sound_ = true;
  std::function<bool(const WindowInput&)> filter_;
  std::unique_ptr<Parts> parts_;
  std::filesystem::path shotDir_;
  int shots_ = 0;
  int frame_ = 0;
  int drawEvery_ = 1;
  bool held_ = false;
  int pumpId_ = 0, renderId_ = 0;
  bool closed_ = false;
  bool paceFrames_ = false;
  bool showFrameTime_ = false;
  bool redraw_ = true;  // the window needs a full frame (opened, resized, exposed)
  std::uint64_t shownDigest_ = 0;
  long framesDrawn_ = 0, framesSkipped_ = 0;
  std::unique_ptr<FramePacer> pacer_;
  std::chrono::steady_clock::time_point lastPresent_{};
  FrameStats stats_, shownStats_;
};

}  // namespace brawl::frontend
