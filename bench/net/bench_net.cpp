// Cost of one engine frame while HTTP requests are in flight, against the stub server over loopback.
// Each case reports the mean frame time and, as worst_ms, the slowest single frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/net/http_client.h"
#include "platform/net/web_request.h"
#include "support_net/stub_server.h"

namespace brawl {
namespace {

using testing::StubReply;
using testing::StubServer;

EngineOptions Quiet() {
  EngineOptions o;
  o.echoLog = false;
  return o;
}

struct Mover : Component {
  float x = 0;
  void Update() override { x += engine().time().deltaTime(); }
};

// A frame of a small scene: 200 updating components.
void Populate(Engine& engine) {
  for (int i = 0; i < 200; ++i) engine.CreateObject("m").AddComponent<Mover>();
  engine.Tick();
}

template <class F>
void TimeFrames(benchmark::State& state, Engine& engine, F between) {
  using Clock = std::chrono::steady_clock;
  Clock::duration worst{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    engine.Tick();
    worst = std::max(worst, Clock::now() - t0);
    state.PauseTiming();
    between();
    state.ResumeTiming();
  }
  state.counters["worst_ms"] = std::chrono::duration<double, std::milli>(worst).count();
}

void Frame_NoRequests(benchmark::State& state) {
  Engine engine(Quiet());
  Populate(engine);
  TimeFrames(state, engine, [] {});
}
BENCHMARK(Frame_NoRequests)->Name("Frame/NoRequests")->Unit(benchmark::kMicrosecond)->Iterations(2000);

// 100 requests the server has accepted and holds: every frame pumps them without any finishing.
void Frame_Waiting(benchmark::State& state) {
  StubServer stub(128);
  stub.Reply("/players/login", StubReply::Hang());
  Engine engine(Quiet());
  Populate(engine);
  auto& client = engine.Service<HttpClient>();
  std::vector<std::unique_ptr<WebRequest>> reqs;
  for (int i = 0; i < state.range(0); ++i) {
    WWWForm form;
    form.AddField("email", "abc@def");
    form.AddField("password", "x");
    reqs.push_back(WebRequest::Post(stub.url() + "/players/login", form));
    reqs.back()->Send(engine);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (stub.requests().size() < reqs.size() && std::chrono::steady_clock::now() < until) {
    client.Wait(5);
    engine.Tick();
  }
  if (stub.requests().size() < reqs.size()) state.SkipWithError("requests did not reach the stub");
  TimeFrames(state, engine, [] {});
  state.counters["in_flight"] = client.inFlight();
}
BENCHMARK(Frame_Waiting)->Name("Frame/InFlightWaiting")->Arg(100)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// 100 requests kept in flight: each one that completes is replaced by a new one at once.
void Frame_Churn(benchmark::State& state) {
  StubServer stub(128);
  stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[{"id":1,"name":"a","coin":5}]})"));
  Engine engine(Quiet());
  Populate(engine);
  auto& client = engine.Service<HttpClient>();
  std::vector<std::unique_ptr<WebRequest>> reqs(static_cast<std::size_t>(state.range(0)));
  long completed = 0;
  auto refill = [&] {
    for (auto& r : reqs) {
      if (r && !r->isDone()) continue;
      if (r) ++completed;
      r = WebRequest::Get(stub.url() + "/players/gettoprank?id=1");
      r->Send(engine);
    }
  };
  refill();
  TimeFrames(state, engine, [&] {
    refill();
    client.Wait(1);  // lets the server answer between frames, as frame pacing would
  });
  state.counters["completed"] = static_cast<double>(completed);
  std::set<std::string> ports;
  for (auto& r : stub.requests()) ports.insert(r.Header("REMOTE_PORT"));
  state.counters["connections"] = static_cast<double>(ports.size());
}
BENCHMARK(Frame_Churn)->Name("Frame/InFlightChurn")->Arg(100)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// 100 requests sent at once; the reported time of an iteration is the slowest frame of the burst.
void Frame_Burst(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  StubServer stub(128);
  stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[{"id":1,"name":"a","coin":5}]})"));
  Engine engine(Quiet());
  Populate(engine);
  auto& client = engine.Service<HttpClient>();
  Clock::duration worst{};
  long frames = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<WebRequest>> reqs;
    for (int i = 0; i < state.range(0); ++i) {
      reqs.push_back(WebRequest::Get(stub.url() + "/players/gettoprank?id=" + std::to_string(i)));
      reqs.back()->Send(engine);
    }
    Clock::duration slowest{};
    while (client.inFlight() > 0) {
      auto t0 = Clock::now();
      engine.Tick();
      slowest = std::max(slowest, Clock::now() - t0);
      ++frames;
      client.Wait(1);
    }
    worst = std::max(worst, slowest);
    state.SetIterationTime(std::chrono::duration<double>(slowest).count());
  }
  state.counters["worst_ms"] = std::chrono::duration<double, std::milli>(worst).count();
  state.counters["frames_per_burst"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(Frame_Burst)
    ->Name("Frame/SlowestOfBurst")
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);

}  // namespace
}  // namespace brawl

BENCHMARK_MAIN();
