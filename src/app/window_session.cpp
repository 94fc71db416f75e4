// Window session: the frontend on an engine, plus the watcher that picks the moments worth a screenshot.
#include "app/window_session.h"

#include <cstdio>
#include <cstdlib>

#include "battle/replay_watch.h"
#include "platform/core/engine.h"

#ifdef BRAWL_HAS_FRONTEND
#include <set>

#include "app/game_services.h"
#include "app/replay_player.h"
#include "battle/spawner.h"
#include "content/battle/battle_scene.h"
#include "content/battle/replay_controls_layout.h"
#include "frontend/frame_pacer.h"
#include "frontend/frontend.h"
#include "frontend/settings/audio_settings.h"
#include "platform/melee/melee.h"
#include "platform/ui/event_system.h"
#include "platform/ui/widgets.h"
#endif

namespace brawl::app {

#ifdef BRAWL_HAS_FRONTEND

namespace {

// Which screen is up: the names of the shown canvas groups and of the active panels of the battle.
std::string ScreenSignature(Engine& e) {
  std::string s;
  for (auto& o : e.objects()) {
    if (o->destroyRequested() || !o->activeInHierarchy()) continue;
    if (auto* g = o->GetComponent<CanvasGroup>(); g && g->alpha > 0.5f && g->IsVisible()) s += o->name() + ";";
  }
  return s;
}

bool ActiveNamed(Engine& e, const char* name) {
  GameObject* o = e.FindActive(name);
  return o && o->activeInHierarchy();
}

// A press in the watched replay's window reaches the playback controls only: the button under it is pressed at once
// (also while paused, when the replay's engine runs no frame), and the battle itself is never touched.
void PressControl(Engine& e, glm::vec2 at) {
  for (GameObject* o = e.Service<EventSystem>().Raycast(at); o;
       o = o->transform().parent() ? &o->transform().parent()->gameObject() : nullptr) {
    auto* button = o->GetComponent<Button>();
    if (!button) continue;
    const Canvas* canvas = CanvasOf(*o);
    if (canvas && canvas->gameObject().name() == replay_ui::kCanvas) button->Click();
    return;
  }
}

constexpr int kEscapeKey = 27;  // the window's key code for Escape

}  // namespace

class WindowSession {
 public:
  explicit WindowSession(Engine& engine) : engine_(engine), frontend_(engine) {}
  ~WindowSession();
  void Hold(bool hold) { frontend_.HoldFrames(hold); }
  // The sound already followed each engine frame (the render hook runs while held); a frame with no step shows
  // the same state again.
  void DrawFrame() { frontend_.Frame(); }
  bool Open(const AppOptions& o, bool everyFrame, std::string& why) {
    frontend::WindowOptions w;
    w.width = o.windowWidth;
    w.height = o.windowHeight;
    w.fullscreen = o.fullscreen;
    // A run that is not paced to the display (autoplay, tests) does not wait for it at each swap either.
    w.vsync = everyFrame;
    // The player's volume and mute, kept beside the other local data.
    if (!engine_.FindService<AudioSettings>())
      engine_.EmplaceService<AudioSettings>(DataDirOf(o) / AudioSettings::kFileName);
    if (!frontend_.Open(w, why)) return false;
    frontend_.SetShowFrameTime(o.showFps);
    frontend_.SetScreenshotDir(o.screenshots);
    drawEvery_ = everyFrame ? 1 : 4;
    frontend_.Attach(drawEvery_);
    frontend_.SetFramePacing(everyFrame);
    if (!o.screenshots.empty()) hook_ = engine_.AddRenderHook([this] { Watch(); });
    // `brawl play` ends its loop on the quit request; autoplay's loops do not look, so closing ends it here.
    // Every preference write is already committed, so nothing is lost.
    if (!everyFrame)
      closeHook_ = engine_.AddFramePump([this] {
        if (!frontend_.closed()) return;
        std::fprintf(stderr, "brawl: the window was closed\n");
        std::exit(0);
      });
    return true;
  }
  void Shot(const std::string& moment) {
    std::string why;
    if (!frontend_.screenshotDir().empty() && !frontend_.Screenshot(moment, why))
      engine_.log().Error("screenshot: " + why);
  }
  bool closed() const { return frontend_.closed(); }

  Watched Watch(const protocol::Replay& replay, const WatchOptions& o) {
    Watched out;
    frontend_.Detach();
    const AudioSettings* audio = engine_.FindService<AudioSettings>();
    std::string why;
    bool drawn = true;
    ReplayPlayer player(replay, o.limitSeconds, [&](Engine& e) {
      if (audio) e.EmplaceService<AudioSettings>(audio->file());
      drawn = frontend_.Retarget(e, why) && drawn;
    });
    frontend_.SetInputFilter([&player](const frontend::WindowInput& in) {
      // Escape follows the Escape rule on the replay's screen: its last-drawn way back is the player's Close.
      if (in.kind == frontend::WindowInput::Kind::Key) return in.key != kEscapeKey && player.Key(in.key);
      PressControl(player.engine(), in.at);
      return true;
    });
    const double hz = frontend_.pacer() ? frontend_.pacer()->refreshHz() : 60.0;
    bool shotWatching = false, shotPaused = false;
    while (drawn && !player.closed() && !frontend_.closed()) {
      frontend_.PollEvents();
      player.Frame(hz);
      frontend_.UpdateSound();
      frontend_.Frame();
      if (!frontend_.screenshotDir().empty()) {
        // The moments a watched replay is shown by: mid-battle with the controls, and paused.
        const auto& deaths = player.replay().deaths;
        const std::int64_t midFight = deaths.empty() ? player.replay().steps / 2 : deaths[deaths.size() / 2].step;
        if (!shotWatching && !player.paused() && player.step() >= midFight) {
          shotWatching = true;
          Shot("replay-watch");
        }
        if (!shotPaused && player.paused() && player.step() > 0) {
          shotPaused = true;
          Shot("replay-paused");
        }
      }
      if (o.onFrame) o.onFrame(player);
    }
    frontend_.SetInputFilter(nullptr);
    out.played = drawn;
    out.why = why;
    out.difference = player.difference();
    out.result = player.run().Result();
    // Back to the game's engine, still where it was; the replay's engine goes after the window has left it.
    if (!frontend_.Retarget(engine_, why)) engine_.log().Error("the window cannot draw the game again: " + why);
    frontend_.Attach(drawEvery_);
    if (frontend_.closed()) engine_.RequestQuit();
    return out;
  }

 private:
  // Called after each frame: screen changes and the battle's moments.
  void Watch() {
    if (engine_.sceneGeneration() != generation_) {
      generation_ = engine_.sceneGeneration();
      framesInScene_ = 0;
      signature_.clear();
      done_.clear();
      deaths_ = 0;
      contactAt_ = -1;
    }
    ++framesInScene_;
    const std::string sig = ScreenSignature(engine_);
    if (sig != signature_) {
      signature_ = sig;
      stableFor_ = 0;
    }
    // A screen is shot once it has stood for a few frames (fades and requests settle).
    if (++stableFor_ == 6 && sig != shotSignature_) {
      shotSignature_ = sig;
      std::string top = "screen";
      if (!sig.empty()) {
        const auto end = sig.size() - 1;
        const auto start = sig.rfind(';', end - 1);
        top =
            sig.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
      }
      Shot(top);
    }
    if (engine_.activeSceneIndex() != kBattleScene) return;
    const double now = engine_.time().time();
    // The countdown once its first number shows.
    if (ActiveNamed(engine_, battle::kCounterPanel))
      if (GameObject* counter = engine_.FindActive(battle::kCounter))
        if (auto* t = counter->GetComponent<Text>(); t && !t->text.empty()) Once("countdown");
    int dead = 0;
    bool hurt = false;
    for (auto* h : engine_.FindObjectsOfType<melee::HealthController>()) {
      if (h->isDead())
        ++dead;
      else if (h->currentHealth() < h->maxHealth)
        hurt = true;
    }
    if ((hurt || dead > 0) && contactAt_ < 0) {
      contactAt_ = now;
      Once("first-contact");
    }
    if (contactAt_ >= 0 && now - contactAt_ > 8) Once("mid-fight");
    while (dead > deaths_) Shot("death-" + std::to_string(++deaths_));
    for (const char* panel : {battle::kWinFrame, battle::kLoseFrame, battle::kBackPanel})
      if (ActiveNamed(engine_, panel)) {
        // Shot once the result report has its answer, so the panel shows what the battle moved.
        const Spawner* spawner = Spawner::instance(engine_).get();
        ++resultFrames_;
        if (resultFrames_ >= 2 && (!spawner || spawner->resultSent() || resultFrames_ >= 300)) Once("result");
        return;
      }
    resultFrames_ = 0;
  }
  void Once(const std::string& moment) {
    if (done_.insert(moment).second) Shot(moment);
  }

  Engine& engine_;
  frontend::Frontend frontend_;
  int hook_ = 0, closeHook_ = 0;
  int drawEvery_ = 1;
  int generation_ = -1;
  int framesInScene_ = 0, stableFor_ = 0, deaths_ = 0, resultFrames_ = 0;
  double contactAt_ = -1;
  std::string signature_, shotSignature_;
  std::set<std::string> done_;
};

struct SessionSlot {
  WindowSession* session = nullptr;
};

WindowSession::~WindowSession() {
  if (hook_) engine_.RemoveHook(hook_);
  if (closeHook_) engine_.RemoveHook(closeHook_);
  if (auto* slot = engine_.FindService<SessionSlot>(); slot && slot->session == this) slot->session = nullptr;
}

void WindowSessionDeleter::operator()(WindowSession* s) const { delete s; }

WindowHandle OpenWindow(Engine& engine, const AppOptions& options, bool everyFrame, std::string& why) {
  WindowHandle s(new WindowSession(engine));
  if (!s->Open(options, everyFrame, why)) return nullptr;
  engine.Service<SessionSlot>().session = s.get();
  return s;
}

void ScreenshotMoment(Engine& engine, const std::string& moment) {
  if (auto* slot = engine.FindService<SessionSlot>(); slot && slot->session) slot->session->Shot(moment);
}

bool WindowClosed(Engine& engine) {
  auto* slot = engine.FindService<SessionSlot>();
  return slot && slot->session && slot->session->closed();
}

void HoldWindowFrames(Engine& engine, bool hold) {
  if (auto* slot = engine.FindService<SessionSlot>(); slot && slot->session) slot->session->Hold(hold);
}

void DrawWindowFrame(Engine& engine) {
  if (auto* slot = engine.FindService<SessionSlot>(); slot && slot->session) slot->session->DrawFrame();
}

Watched WatchReplay(Engine& engine, const protocol::Replay& replay, const WatchOptions& options) {
  auto* slot = engine.FindService<SessionSlot>();
  if (!slot || !slot->session) {
    Watched none;
    none.why = "no window to watch it in";
    return none;
  }
  return slot->session->Watch(replay, options);
}

#else

class WindowSession {};
void WindowSessionDeleter::operator()(WindowSession* s) const { delete s; }
WindowHandle OpenWindow(Engine&, const AppOptions&, bool, std::string& why) {
  why = "this build has no window (configured with -DBRAWL_FRONTEND=OFF)";
  return nullptr;
}
void ScreenshotMoment(Engine&, const std::string&) {}
bool WindowClosed(Engine&) { return false; }
void HoldWindowFrames(Engine&, bool) {}
void DrawWindowFrame(Engine&) {}
Watched WatchReplay(Engine&, const protocol::Replay&, const WatchOptions&) {
  Watched none;
  none.why = "this build has no window (configured with -DBRAWL_FRONTEND=OFF)";
  return none;
}

#endif

bool PlayRequestedReplay(Engine& engine, const WatchOptions& options) {
  auto* request = engine.FindService<battle::ReplayWatchRequest>();
  if (!request || !request->replay) return false;
  const protocol::Replay replay = std::move(*request->replay);
  request->replay.reset();
  const Watched w = WatchReplay(engine, replay, options);
  if (!w.played) engine.log().Error("the replay cannot be watched: " + w.why);
  return true;
}

}  // namespace brawl::app
