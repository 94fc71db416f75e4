// `brawl demo`: a headless scene that shows the engine at work over a few simulated seconds.
#include <cstdio>
#include <string>

#include "app/options.h"
#include "platform/core/engine.h"

namespace brawl::app {
namespace {

std::string Stamp(Engine& e) {
  char buf[32];
  // At 1.5 s and frame 90 this gives "[t= 1.50s frame  90] "; the fixed widths keep the log lines
  // aligned.
  std::snprintf(buf, sizeof buf, "[t=%5.2fs frame %3lld] ", e.time().time(),
                static_cast<long long>(e.time().frameCount()));
  return buf;
}

// Walks its object around a square and reports every corner.
class Walker : public Component {
 public:
  float speed = 2.0f;
  void Start() override { Log::Info(Stamp(engine()) + gameObject().name() + " starts walking"); }
  void Update() override {
    glm::vec3 p = transform().position();
    // Scaled by the frame's duration, so the pace does not depend on the frame rate: at speed 2
    // the 4 units take 2 seconds.
    p.x += speed * engine().time().deltaTime();
    if (p.x >= 4.0f) {
      // Subtracting keeps the overshoot, so 4.03 becomes 0.03 and no distance is lost.
      p.x -= 4.0f;
      Log::Info(Stamp(engine()) + gameObject().name() + " passes a corner");
    }
    transform().SetPosition(p);
  }
};

// Counts down with one-second waits, then spawns a visitor that leaves 1.5 seconds later.
class Countdown : public Component {
 public:
  void Start() override { StartCoroutine(Run()); }
  Routine Run() {
    // Prints 3, 2 and 1 a second apart; the wait after 1 puts the spawn about 3 seconds after the
    // start.
    for (int i = 3; i > 0; --i) {
      Log::Info(Stamp(engine()) + "countdown " + std::to_string(i));
      co_await WaitForSeconds{1};
    }
    GameObject* visitor = engine().Instantiate("Demo/Visitor", {0, 0, 0});
    Log::Info(Stamp(engine()) + "spawned " + (visitor ? visitor->name() : std::string("nothing")));
    if (visitor) engine().Destroy(*visitor, 1.5);
  }
};

class Visitor : public Component {
 public:
  void Awake() override { Log::Info(Stamp(engine()) + "visitor wakes"); }
  void OnDestroy() override { Log::Info(Stamp(engine()) + "visitor leaves"); }
};

class Ticker : public Component {
 public:
  void Start() override {
    // The first ticks come 0.5, 2.0 and 3.5 seconds after the start.
    InvokeRepeating([this] { Log::Info(Stamp(engine()) + "tick (every 1.5 s from 0.5 s)"); }, 0.5, 1.5);
  }
};

}  // namespace

int RunDemo(const AppOptions& options) {
  EngineOptions eo;
  eo.seed = options.seed;
  eo.echoLog = !options.quiet;
  Engine engine(eo);
  // Countdown instantiates the visitor by this name, so the two strings must match.
  engine.resources().RegisterTemplate("Demo/Visitor", [](GameObject& root) { root.AddComponent<Visitor>(); });
  engine.RegisterScene(0, "demo", [](Engine& e) {
    e.CreateObject("walker").AddComponent<Walker>();
    e.CreateObject("countdown").AddComponent<Countdown>();
    e.CreateObject("ticker").AddComponent<Ticker>();
  });
  engine.LoadScene(0);
  while (engine.time().time() < options.seconds) engine.Tick();
  // Taken while the engine still exists; a visitor whose delayed destruction is still pending is
  // among the objects counted.
  const std::string summary = Stamp(engine) + "demo done: " + std::to_string(engine.objects().size()) + " objects left";
  Log::Info(summary);
  // A quiet run does not echo the log, so the summary is printed directly.
  if (options.quiet) std::printf("%s\n", summary.c_str());
  return 0;
}

}  // namespace brawl::app
