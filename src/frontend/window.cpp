// SDL window and GL context set-up, frame swap, pixel read-back and PNG screenshots.
#include "frontend/window.h"

#include <SDL.h>
#include <SDL_image.h>
#include <epoxy/gl.h>

#include <vector>

namespace brawl::frontend {

// Sets up an SDL window with an OpenGL 3.3 core context and reads finished pixels back from it.
// Open must succeed before the other calls, since they use its window or need its context to be
// current. When Open fails part way, it leaves what it has made in the members, and the destructor
// releases it: context first, then window, then the video subsystem.
Window::~Window() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(window_);
  if (ownsVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::Open(const WindowOptions& o, std::string& why) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why = std::string("no video display (SDL: ") + SDL_GetError() + ")";
    return false;
  }
  ownsVideo_ = true;
  // SDL reads these attributes when it creates the window and context, so they must be set before
  // both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (o.hidden) flags |= SDL_WINDOW_HIDDEN;
  window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height, flags);
  if (!window_) {
    why = std::string("no window (SDL: ") + SDL_GetError() + ")";
    return false;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    why = std::string("no OpenGL 3.3 core context (SDL: ") + SDL_GetError() +
          "; install libgl1-mesa-dri, libegl1, libegl-mesa0)";
    return false;
  }
  // The version is encoded as major times ten plus minor, so 3.3 gives 33; the query needs the
  // context just made current.
  if (epoxy_gl_version() < 33) {
    why = "OpenGL 3.3 is needed, the driver offers " + glVersion();
    return false;
  }
  // The driver is asked to wait only when the option is on, and a refusal falls back to interval
  // 0.
  vsync_ = o.vsync && SDL_GL_SetSwapInterval(1) == 0;
  if (!vsync_) SDL_GL_SetSwapInterval(0);
  return true;
}

glm::ivec2 Window::drawableSize() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  if (w <= 0 || h <= 0) SDL_GetWindowSize(window_, &w, &h);
  return {w, h};
}

double Window::refreshHz() const {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  // A failed lookup gives 0, the same value SDL reports for an unspecified rate.
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

void Window::Resize(int width, int height) { SDL_SetWindowSize(window_, width, height); }

void Window::Swap() { SDL_GL_SwapWindow(window_); }

std::string Window::glVersion() const {
  const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return std::string(v ? v : "?") + " / " + (r ? r : "?");
}

// Reads the back buffer, whose content is undefined after a swap, so call it before Swap.
bool Window::SavePng(const std::filesystem::path& file, std::string& why) const {
  const glm::ivec2 size = drawableSize();
  std::vector<unsigned char> pixels(static_cast<size_t>(size.x) * size.y * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // On a little-endian machine this packed format lies in memory as R, G, B, A, matching the bytes
  // copied below.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, size.x, size.y, 32, SDL_PIXELFORMAT_ABGR8888);
  if (!s) {
    why = SDL_GetError();
    return false;
  }
  // GL rows start at the bottom; PNG rows at the top. Alpha is forced opaque.
  for (int y = 0; y < size.y; ++y) {
    // Rows are stepped by pitch because SDL may pad them; with 720 rows, output row 0 takes GL row
    // 719.
    auto* row = static_cast<unsigned char*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
    const unsigned char* src = pixels.data() + static_cast<size_t>(size.y - 1 - y) * size.x * 4;
    for (int x = 0; x < size.x; ++x) {
      row[x * 4 + 0] = src[x * 4 + 0];
      row[x * 4 + 1] = src[x * 4 + 1];
      row[x * 4 + 2] = src[x * 4 + 2];
      row[x * 4 + 3] = 255;
    }
  }
  const bool ok = IMG_SavePNG(s, file.string().c_str()) == 0;
  if (!ok) why = std::string("cannot write ") + file.string() + ": " + IMG_GetError();
  SDL_FreeSurface(s);
  return ok;
}

glm::u8vec4 Window::ReadPixel(int x, int y) const {
  unsigned char p[4] = {0, 0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace brawl::frontend
