// Window session: the frontend on an engine, plus the watcher that picks the moments worth a screenshot.
#include "app/window_session.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/engine.h"

#ifdef BRAWL_HAS_FRONTEND
#include <set>

#include "app/game_services.h"
#include "battle/spawner.h"
#include "content/battle/battle_scene.h"
#include "frontend/frontend.h"
#include "frontend/settings/audio_settings.h"
#include "platform/melee/melee.h"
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

}  // namespace

class WindowSession {
 public:
  explicit WindowSession(Engine& engine) : engine_(engine), frontend_(engine) {}
  ~WindowSession();
  bool Open(const AppOptions& o, bool everyFrame, std::string& why) {
    frontend::WindowOptions w;
    w.width = o.windowWidth;
    w.height = o.windowHeight;
    w.fullscreen = o.fullscreen;
    // The player's volume and mute, kept beside the other local data.
    if (!engine_.FindService<AudioSettings>())
      engine_.EmplaceService<AudioSettings>(DataDirOf(o) / AudioSettings::kFileName);
    if (!frontend_.Open(w, why)) return false;
    frontend_.SetShowFrameTime(o.showFps);
    frontend_.SetScreenshotDir(o.screenshots);
    frontend_.Attach(everyFrame ? 1 : 4);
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

#else

class WindowSession {};
void WindowSessionDeleter::operator()(WindowSession* s) const { delete s; }
WindowHandle OpenWindow(Engine&, const AppOptions&, bool, std::string& why) {
  why = "this build has no window (configured with -DBRAWL_FRONTEND=OFF)";
  return nullptr;
}
void ScreenshotMoment(Engine&, const std::string&) {}
bool WindowClosed(Engine&) { return false; }

#endif

}  // namespace brawl::app
