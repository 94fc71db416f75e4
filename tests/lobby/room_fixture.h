// A room service on a free loopback port, and devices (engines with the lobby screen and the scene "Main")
// that meet through it, run frame by frame on the fixed clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "content/main/main_scene.h"
#include "content/menu/menu_screens.h"
#include "lobby/network_connection_manager.h"
#include "platform/core/engine.h"
#include "platform/rooms/room_client.h"
#include "platform/ui/widgets.h"
#include "server/rooms/room_service.h"
#include "support/test_game.h"

namespace brawl::testing {

class ServiceThread {
 public:
  explicit ServiceThread(rooms::RoomOptions o = Bounds()) : service_(WithFreePort(o)) {
    port_ = service_.bind();
    thread_ = std::thread([this] { service_.run(); });
  }
  ~ServiceThread() { Stop(); }
  void Stop() {
    if (!thread_.joinable()) return;
    service_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  rooms::RoomService& service() { return service_; }
  // Small bounds, so that the tests reach them with a few messages.
  static rooms::RoomOptions Bounds() {
    rooms::RoomOptions o;
    o.max_frame = 1024;
    o.max_rate = 400;
    return o;
  }

 private:
  static rooms::RoomOptions WithFreePort(rooms::RoomOptions o) {
    o.host = "127.0.0.1";
    o.port = 0;
    return o;
  }
  rooms::RoomService service_;
  int port_ = 0;
  std::thread thread_;
};

// Scene 0 is the lobby screen, opened; scene "Main" the shared playground.
inline void BuildLobbyOnly(Engine& e) {
  Engine::BuildScope scope(e);
  auto& canvas = e.CreateObject("Canvas");
  canvas.AddComponent<Canvas>();
  menu::MenuContext context{e, canvas.transform()};
  ui::Screen s = menu::BuildLobbyScreen(context);
  s.group->Show();
}

class Device {
 public:
  // `statesPerSecond`: the fixed clock runs many game seconds in one wall-clock second.
  Device(int port, std::string version = kLobbyGameVersion, int statesPerSecond = 1000) : game_(TestOptions()) {
    game_->RegisterScene(0, "Lobby", &BuildLobbyOnly);
    RegisterMainScene(game_.engine());
    auto& s = game_->Service<RoomClient>().settings();
    s.host = "127.0.0.1";
    s.port = port;
    s.maxStatesPerSecond = statesPerSecond;
    game_->LoadScene(0);
    game_.RunFrames(1);
    if (version != kLobbyGameVersion) manager()->gameVersion = version;
  }
  TestGame& game() { return game_; }
  Engine& engine() { return game_.engine(); }
  RoomClient& client() { return game_->Service<RoomClient>(); }
  NetworkConnectionManager* manager() { return NetworkConnectionManager::instance(engine()).get(); }
  bool Press(const char* button) {
    auto* o = game_->FindActive(button);
    auto* b = o ? o->GetComponent<Button>() : nullptr;
    return b && b->Click();
  }
  // One frame, after waiting briefly for the service.
  void Step() {
    client().Wait(1);
    game_.RunFrames(1);
  }

 private:
  TestGame game_;
};

// Runs every device a frame at a time until `done` holds; false after `frames` frames.
template <class F>
bool RunAll(std::vector<Device*> devices, F done, int frames = 500) {
  for (int i = 0; i < frames; ++i) {
    if (done()) return true;
    for (auto* d : devices) d->Step();
  }
  return done();
}

}  // namespace brawl::testing
