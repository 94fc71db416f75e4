// Window: the SDL2 window with its OpenGL 3.3 core context (offscreen through EGL when headless).
#pragma once

#include <filesystem>
#include <string>

#include <glm/glm.hpp>

struct SDL_Window;

namespace brawl::frontend {

struct WindowOptions {
  int width = 1280;
  int height = 720;
  bool fullscreen = false;
  bool vsync = true;
  bool hidden = false;  // tests and benchmarks: nothing shown even with a display
  std::string title = "brawl";
};

class Window {
 public:
  Window() = default;
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // False (with a one-line reason naming what is missing) when no window or no GL 3.3 context can be had.
  bool Open(const WindowOptions& options, std::string& why);
  bool isOpen() const { return window_ != nullptr; }
  // Drawable size in pixels (larger than the window's size on high-DPI screens).
  glm::ivec2 drawableSize() const;
  void Resize(int width, int height);
  // True when the driver took the request to wait for the display at each swap (it may still not wait).
  bool vsync() const { return vsync_; }
  // The display's refresh rate in Hz; 0 when it is not known.
  double refreshHz() const;
  void Swap();
  std::string glVersion() const;
  // Writes the last drawn frame (the back buffer before Swap) as a PNG; false with a reason.
  bool SavePng(const std::filesystem::path& file, std::string& why) const;
  // RGBA at a pixel, origin lower-left (for tests).
  glm::u8vec4 ReadPixel(int x, int y) const;
  SDL_Window* sdl() const { return window_; }

 private:
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool ownsVideo_ = false;
  bool vsync_ = false;
};

}  // namespace brawl::frontend
