// The frame: 3D pass, then the canvases; input polled before the engine's frame; sound after it.
#include "frontend/frontend.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "frontend/frame_pacer.h"
#include "frontend/input_translator.h"
#include "frontend/settings/audio_settings.h"
#include "frontend/sound_output.h"
#include "frontend/texture_cache.h"
#include "frontend/ui_renderer.h"
#include "frontend/world_renderer.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/sdk/social.h"
#include "platform/ui/event_system.h"

namespace brawl::frontend {

// Runs the visible side of an engine: Open makes the window and then the parts that need its GL
// context, and Attach ties polling and drawing to the engine's frame. Frame either draws through
// DrawBuilt and shows through Present, or leaves out an unchanged screen without a camera by
// comparing UI digests; both ways end in Pace. Retarget rebuilds the parts for another engine in
// the same window. redraw_ forces a full frame and is cleared once one was shown.
struct Frontend::Parts {
  explicit Parts(Engine& e) : textures(e.log()), input(e) {}
  TextureCache textures;
  WorldRenderer world;
  UiRenderer ui;
  InputTranslator input;
  std::unique_ptr<SoundOutput> sound;
};

Frontend::Frontend(Engine& engine) : engine_(&engine) {}

Frontend::~Frontend() {
  // The engine has to outlive this object, because the hooks and the clipboard callback are taken
  // out of it here.
  if (pumpId_) engine_->RemoveHook(pumpId_);
  if (renderId_) engine_->RemoveHook(renderId_);
  engine_->Service<sdk::Clipboard>().systemCopy = nullptr;
  if (window_.isOpen()) SDL_StopTextInput();
  parts_.reset();  // GL objects go while the context lives
}

bool Frontend::Open(const WindowOptions& options, std::string& why, bool sound) {
  if (!window_.Open(options, why)) return false;
  sound_ = sound;
  if (!MakeParts(why)) return false;
  SDL_StartTextInput();
  return true;
}

bool Frontend::MakeParts(std::string& why) {
  parts_.reset();  // the old engine's sound voices and GL objects go first
  // The parts are replaced whole because the input translator keeps a reference to the engine it
  // was made with.
  parts_ = std::make_unique<Parts>(*engine_);
  if (!parts_->world.Init(why) || !parts_->ui.Init(why)) return false;
  if (sound_) parts_->sound = std::make_unique<SoundOutput>(*engine_);
  // What the game copies (the share dialog's link) goes to the desktop's clipboard too.
  engine_->Service<sdk::Clipboard>().systemCopy = [](const std::string& text) { SDL_SetClipboardText(text.c_str()); };
  int w = 0, h = 0;
  SDL_GetWindowSize(window_.sdl(), &w, &h);
  parts_->input.SetSizes({w, h}, window_.drawableSize());
  // Forces the first frame to be drawn, so Frame does not compare digests before these parts have
  // shown anything.
  redraw_ = true;
  shownDigest_ = 0;
  return true;
}

void Frontend::Detach() {
  if (pumpId_) engine_->RemoveHook(pumpId_);
  if (renderId_) engine_->RemoveHook(renderId_);
  // Zeroed ids make a second Detach, or the destructor after it, leave the engine alone.
  pumpId_ = renderId_ = 0;
}

bool Frontend::Retarget(Engine& engine, std::string& why) {
  // Hooks and callback are removed through the old pointer, so this must come before engine_
  // changes.
  Detach();
  engine_->Service<sdk::Clipboard>().systemCopy = nullptr;
  engine_ = &engine;
  return MakeParts(why);
}

void Frontend::UpdateSound() {
  if (parts_ && parts_->sound) parts_->sound->Update();
}

InputTranslator& Frontend::input() { return parts_->input; }

void Frontend::Attach(int drawEvery) {
  // The lower bound of 1 keeps the modulo in the render hook from dividing by zero.
  drawEvery_ = std::max(1, drawEvery);
  // Both hooks capture this and overwrite the stored ids, so call Detach before attaching again.
  pumpId_ = engine_->AddFramePump([this] {
    if (!PollEvents()) engine_->RequestQuit();
  });
  renderId_ = engine_->AddRenderHook([this] {
    UpdateSound();
    // A held frame returns before the count moves. With drawEvery_ at 3, the first two unheld
    // calls return and the third draws.
    if (held_ || ++frame_ % drawEvery_ != 0) return;
    Frame();
  });
}

void Frontend::SetFramePacing(bool on) {
  paceFrames_ = on;
  // The refresh rate and vsync state are read once, here; switching pacing on again starts with a
  // new pacer and no earlier measurements.
  pacer_ = on ? std::make_unique<FramePacer>(window_.refreshHz(), window_.vsync()) : nullptr;
}

void Frontend::Frame() {
  const glm::ivec2 size = window_.drawableSize();
  // The digest covers the UI alone, so a camera rules out skipping. The frame-time readout does
  // too, since it has to keep updating, and so does a pending redraw_, when the window's old
  // picture may be gone.
  if (paceFrames_ && !redraw_ && !showFrameTime_ && !Camera::main(*engine_) && size.x > 0 && size.y > 0) {
    // A screen without a 3D view changes only when its widgets do: build its list and compare.
    if (BuildUi(size) && parts_->ui.Digest() == shownDigest_) {
      ++framesSkipped_;
      parts_->textures.EndFrame();
      // Nothing was swapped, so the pacer has to supply the wait itself; without it an idle screen
      // would loop at full speed.
      Pace(false);
      return;
    }
    // The list was just built for the comparison, so it is drawn as it stands and not built twice.
    DrawBuilt(size, true);
  } else {
    Draw();
  }
  Present();
}

bool Frontend::PollEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_WINDOWEVENT) redraw_ = true;  // shown, exposed, resized, focus: draw the whole frame again
    // Window keys: F3 shows the frame time; M mutes the sound, unless a text field takes the typing.
    if (e.type == SDL_KEYDOWN && !e.key.repeat) {
      if (e.key.keysym.sym == SDLK_F3) {
        showFrameTime_ = !showFrameTime_;
      } else if (e.key.keysym.sym == SDLK_m && !engine_->Service<EventSystem>().focused()) {
        auto& audio = engine_->Service<AudioSettings>();
        audio.ToggleMute();
        engine_->log().Info(audio.muted() ? "sound muted" : "sound on");
      }
    }
    // The filter comes after the window keys, so F3 and M work even when the owner takes the key.
    // A taken event never reaches the translator.
    if (filter_ && Filtered(e)) continue;
    // closed_ is not reset here, and the loop still drains the queue, so later calls keep
    // returning false.
    if (!parts_->input.Handle(e)) closed_ = true;
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)) {
      int w = 0, h = 0;
      SDL_GetWindowSize(window_.sdl(), &w, &h);
      parts_->input.SetSizes({w, h}, window_.drawableSize());
    }
  }
  return !closed_;
}

bool Frontend::Filtered(const SDL_Event& e) {
  WindowInput in;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_.sdl(), &w, &h);
  const glm::vec2 drawable(window_.drawableSize());
  // Scales window points to drawable pixels, with the divisor held to at least 1 for a window of
  // no size. At 1280x720 with a 2560x1440 drawable, k is 2, and a click at y 100 becomes 1440 -
  // 200 = 1240 from the bottom.
  const glm::vec2 k = drawable / glm::max(glm::vec2(static_cast<float>(w), static_cast<float>(h)), glm::vec2(1.0f));
  if (e.type == SDL_KEYDOWN && !e.key.repeat) {
    in.key = e.key.keysym.sym;
  } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.which != SDL_TOUCH_MOUSEID &&
             e.button.button == SDL_BUTTON_LEFT) {
    in.kind = WindowInput::Kind::Press;
    in.at = {static_cast<float>(e.button.x) * k.x, drawable.y - static_cast<float>(e.button.y) * k.y};
  } else if (e.type == SDL_FINGERDOWN) {
    in.kind = WindowInput::Kind::Press;
    in.at = {e.tfinger.x * drawable.x, drawable.y - e.tfinger.y * drawable.y};
  } else {
    return false;
  }
  return filter_(in);
}

bool Frontend::BuildUi(glm::ivec2 size) {
  if (size.x <= 0 || size.y <= 0) return false;
  parts_->ui.Build(*engine_, parts_->textures, Camera::main(*engine_), size, engine_->time().unscaledTime());
  if (showFrameTime_) parts_->ui.Overlay(FrameTimeLine(), size);
  return true;
}

std::string Frontend::FrameTimeLine() const {
  char line[160];
  const char* pacing = !pacer_                                     ? "unpaced"
                       : pacer_->mode() == FramePacer::Mode::Vsync ? "vsync"
                       : pacer_->mode() == FramePacer::Mode::Limit ? "limit"
                                                                   : "probing";
  const FrameStats& s = shownStats_;
  // At 20 ms this shows 50 fps; before the first measurement it shows 0 instead of dividing by
  // zero.
  std::snprintf(line, sizeof line, "%.1f ms/frame (%.0f fps)  draw %.1f ms  %d calls  %s %.0f Hz", s.frameMs,
                s.frameMs > 0 ? 1000.0 / s.frameMs : 0.0, s.drawMs, s.drawCalls, pacing,
                pacer_ ? pacer_->refreshHz() : 0.0);
  return line;
}

void Frontend::Draw() {
  const glm::ivec2 size = window_.drawableSize();
  if (size.x <= 0 || size.y <= 0) return;  // minimised: nothing to draw into
  DrawBuilt(size, false);
}

void Frontend::DrawBuilt(glm::ivec2 size, bool uiBuilt) {
  const auto started = std::chrono::steady_clock::now();
  glViewport(0, 0, size.x, size.y);
  glClearColor(kSky.r, kSky.g, kSky.b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  shownStats_ = stats_;  // the readout drawn in this frame tells of the last one
  stats_ = {};
  // The counters start again at zero, but frameMs is a running average that Pace continues, so it
  // is carried over.
  stats_.frameMs = shownStats_.frameMs;
  Camera* camera = Camera::main(*engine_);
  if (camera) {
    // Set before the 3D pass and the UI build, as both are handed this camera.
    camera->pixelWidth = size.x;
    camera->pixelHeight = size.y;
    parts_->world.Draw(*engine_, *camera);
    stats_.worldDrawCalls = parts_->world.drawCalls();
    stats_.instances = parts_->world.instances();
  } else {
    // Menus without a camera get a calm backdrop.
    glClearColor(0.12f, 0.14f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  if (!uiBuilt) BuildUi(size);
  shownDigest_ = parts_->ui.Digest();
  parts_->ui.Draw(size);
  parts_->textures.EndFrame();
  stats_.uiDrawCalls = parts_->ui.drawCalls();
  stats_.drawCalls = stats_.worldDrawCalls + stats_.uiDrawCalls;
  // Measured before the swap. When Frame built the UI list beforehand, that work is not in this
  // figure.
  stats_.drawMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void Frontend::Present() {
  window_.Swap();
  ++framesDrawn_;
  redraw_ = false;
  Pace(true);
}

void Frontend::Pace(bool presented) {
  const auto now = std::chrono::steady_clock::now();
  // A zero time point means no frame has been timed yet, so there is no interval to measure.
  if (lastPresent_.time_since_epoch().count() != 0) {
    const double ms = std::chrono::duration<double, std::milli>(now - lastPresent_).count();
    // The first interval is taken whole, later ones count for a tenth: an average of 16 ms
    // followed by 26 ms gives 17 ms.
    stats_.frameMs = stats_.frameMs <= 0 ? ms : stats_.frameMs * 0.9 + ms * 0.1;
  }
  if (pacer_) {
    const auto wait = presented ? pacer_->AfterPresent(now) : pacer_->AfterSkippedFrame(now);
    if (wait > std::chrono::steady_clock::duration::zero()) std::this_thread::sleep_until(now + wait);
  }
  lastPresent_ = std::chrono::steady_clock::now();
}

bool Frontend::Screenshot(const std::string& moment, std::string& why) {
  if (shotDir_.empty()) {
    why = "no screenshot folder";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(shotDir_, ec);
  Draw();
  char number[16];
  // The number advances before saving, so a failed save leaves a gap and no number is used twice
  // by this object.
  std::snprintf(number, sizeof number, "%04d", ++shots_);
  std::string scene = engine_->activeSceneName();
  if (scene.empty()) scene = "scene";
  // Cleaning covers scene and moment together: a moment "card 1/2" ends as "card-1-2", so a slash
  // cannot create a subfolder.
  std::string name = std::string(number) + "-" + scene + "-" + moment;
  // File names keep to letters, digits and dashes.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '-';
  const bool ok = window_.SavePng(shotDir_ / (name + ".png"), why);
  if (ok) engine_->log().Info("screenshot " + (shotDir_ / (name + ".png")).string());
  return ok;
}

}  // namespace brawl::frontend
