// Every test here draws through SDL's offscreen driver (EGL + Mesa), whatever the suite's SDL_VIDEODRIVER says:
// a test without a GL context must fail, not skip.
#include <cstdlib>

extern "C" const char* __asan_default_options() {
  // Mesa's driver library is unloaded at exit before the leak check can name what it kept.
  return "detect_leaks=0";
}

namespace {
const bool kOffscreen = [] {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  return true;
}();
}  // namespace
