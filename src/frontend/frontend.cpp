// The frame: 3D pass, then the canvases; input polled before the engine's frame; sound after it.
#include "frontend/frontend.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "frontend/input_translator.h"
#include "frontend/sound_output.h"
#include "frontend/texture_cache.h"
#include "frontend/ui_renderer.h"
#include "frontend/world_renderer.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"

namespace brawl::frontend {

struct Frontend::Parts {
  explicit Parts(Engine& e) : textures(e.log()), input(e) {}
  TextureCache textures;
  WorldRenderer world;
  UiRenderer ui;
  InputTranslator input;
  std::unique_ptr<SoundOutput> sound;
};

Frontend::Frontend(Engine& engine) : engine_(engine) {}

Frontend::~Frontend() {
  if (pumpId_) engine_.RemoveHook(pumpId_);
  if (renderId_) engine_.RemoveHook(renderId_);
  if (window_.isOpen()) SDL_StopTextInput();
  parts_.reset();  // GL objects go while the context lives
}

bool Frontend::Open(const WindowOptions& options, std::string& why, bool sound) {
  if (!window_.Open(options, why)) return false;
  parts_ = std::make_unique<Parts>(engine_);
  if (!parts_->world.Init(why) || !parts_->ui.Init(why)) return false;
  if (sound) parts_->sound = std::make_unique<SoundOutput>(engine_);
  SDL_StartTextInput();
  int w = 0, h = 0;
  SDL_GetWindowSize(window_.sdl(), &w, &h);
  parts_->input.SetSizes({w, h}, window_.drawableSize());
  return true;
}

InputTranslator& Frontend::input() { return parts_->input; }

void Frontend::Attach(int drawEvery) {
  drawEvery_ = std::max(1, drawEvery);
  pumpId_ = engine_.AddFramePump([this] {
    if (!PollEvents()) engine_.RequestQuit();
  });
  renderId_ = engine_.AddRenderHook([this] {
    if (parts_->sound) parts_->sound->Update();
    if (++frame_ % drawEvery_ != 0) return;
    Draw();
    Present();
  });
}

bool Frontend::PollEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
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

void Frontend::Draw() {
  const auto started = std::chrono::steady_clock::now();
  const glm::ivec2 size = window_.drawableSize();
  if (size.x <= 0 || size.y <= 0) return;  // minimised: nothing to draw into
  glViewport(0, 0, size.x, size.y);
  glClearColor(kSky.r, kSky.g, kSky.b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  stats_ = {};
  Camera* camera = Camera::main(engine_);
  if (camera) {
    camera->pixelWidth = size.x;
    camera->pixelHeight = size.y;
    parts_->world.Draw(engine_, *camera);
    stats_.worldDrawCalls = parts_->world.drawCalls();
    stats_.instances = parts_->world.instances();
  } else {
    // Menus without a camera get a calm backdrop.
    glClearColor(0.12f, 0.14f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  parts_->ui.Build(engine_, parts_->textures, camera, size, engine_.time().unscaledTime());
  parts_->ui.Draw(size);
  parts_->textures.EndFrame();
  stats_.uiDrawCalls = parts_->ui.drawCalls();
  stats_.drawCalls = stats_.worldDrawCalls + stats_.uiDrawCalls;
  stats_.drawMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void Frontend::Present() {
  window_.Swap();
  // Without vsync (offscreen, some drivers) frames are held to about 120 a second in a real-time game.
  if (paceFrames_ && SDL_GL_GetSwapInterval() <= 0) {
    const auto next = lastPresent_ + std::chrono::microseconds(8333);
    const auto now = std::chrono::steady_clock::now();
    if (next > now) SDL_Delay(static_cast<Uint32>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()));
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
  std::snprintf(number, sizeof number, "%04d", ++shots_);
  std::string scene = engine_.activeSceneName();
  if (scene.empty()) scene = "scene";
  std::string name = std::string(number) + "-" + scene + "-" + moment;
  // File names keep to letters, digits and dashes.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '-';
  const bool ok = window_.SavePng(shotDir_ / (name + ".png"), why);
  if (ok) engine_.log().Info("screenshot " + (shotDir_ / (name + ".png")).string());
  return ok;
}

}  // namespace brawl::frontend
