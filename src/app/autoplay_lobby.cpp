// `brawl autoplay --lobby`: presses Connect and Join on the lobby screen, follows the room to the scene "Main",
// walks there for a few seconds on the wall clock and reports the room line and the other members it saw.
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "app/autoplay_battle.h"
#include "app/game_services.h"
#include "app/options.h"
#include "app/room_settings.h"
#include "content/main/main_scene.h"
#include "content/main/shared_playground.h"
#include "content/menu/menu_scene.h"
#include "content/menu/menu_screens.h"
#include "lobby/network_connection_manager.h"
#include "platform/core/engine.h"
#include "platform/log/log.h"
#include "platform/log/terminal.h"
#include "platform/rooms/room_client.h"
#include "platform/store/data_dir.h"
#include "platform/ui/widgets.h"

namespace brawl::app {
namespace {

int Fail(const std::string& why) {
  std::fprintf(stderr, "brawl: %s\n", EscapeControl(why).c_str());
  return 1;
}

// Why the room service connection ended, for the failure line: the cause and what was said about it.
std::string Lost(const RoomClient& client) {
  std::string out = CauseName(client.lastCause());
  if (!client.lastReason().empty()) out += ": " + client.lastReason();
  return out;
}

// The menu scene as far as the lobby goes: its screen, open. The lobby shares nothing with the rest of the
// menu, so no sign-up is needed to reach it.
void BuildLobbyScene(Engine& e) {
  Engine::BuildScope scope(e);
  auto& canvas = e.CreateObject(menu::kCanvas);
  canvas.AddComponent<Canvas>();
  menu::MenuContext context{e, canvas.transform()};
  ui::Screen s = menu::BuildLobbyScreen(context);
  s.group->Show();
}

bool Press(Engine& e, const char* name) {
  auto* o = e.FindActive(name);
  auto* b = o ? o->GetComponent<Button>() : nullptr;
  return b && b->Click();
}

}  // namespace

int RunAutoplayLobby(const AppOptions& options) {
  RunWatchdog watchdog(options.timeoutSeconds);
  EngineOptions eo;
  eo.realTime = true;
  eo.seed = options.seed;
  eo.echoLog = !options.quiet;
  Engine engine(eo);
  // The log goes to the data directory's log file, as for every other run.
  const auto dir = DataDirOf(options);
  if (!EnsurePrivateDir(dir)) return Fail("cannot create the data directory " + dir.string());
  if (!engine.log().SetFile((dir / kLogFileName).string()))
    engine.log().Error("cannot write the log file " + (dir / kLogFileName).string() + ": " + engine.log().fileError());
  engine.log().SetEchoErrorsOnly(!options.verbose);
  RunLimit& limit = engine.Service<RunLimit>();
  limit.Start(options.timeoutSeconds);
  ApplyRoomSettings(engine, options);
  auto& client = engine.Service<RoomClient>();
  engine.RegisterScene(kMenuScene, kMenuSceneName, &BuildLobbyScene);
  RegisterMainScene(engine);
  engine.LoadScene(kMenuScene);

  using Clock = std::chrono::steady_clock;
  auto frame = [&] {
    client.Wait(16);
    engine.Tick();
  };
  // False when `seconds` or the run's time ran out first.
  auto until = [&](auto done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (Clock::now() > end || limit.passed()) return false;
      frame();
    }
    return true;
  };
  const std::string where = client.settings().host + ":" + std::to_string(options.roomPort);
  limit.stage = "connecting to the room service at " + where;
  frame();
  if (!Press(engine, "ConnectButton")) return Fail("the lobby screen has no Connect control");
  if (!until([&] { return client.IsConnected() || !client.IsConnecting(); }, 15) || !client.IsConnected())
    return Fail(limit.passed() ? limit.Why()
                               : "could not connect to the room service at " + where + " (" + Lost(client) + ")");
  limit.stage = "joining the room";
  if (!Press(engine, "JoinButton")) return Fail("the lobby screen has no Join control");
  if (!until([&] { return client.InRoom() || !client.IsConnected(); }, 15) || !client.InRoom())
    return Fail(limit.passed()         ? limit.Why()
                : client.IsConnected() ? std::string("could not join the room")
                                       : "could not join the room: the connection was lost (" + Lost(client) + ")");
  limit.stage = "going to the scene Main";
  if (!until([&] { return engine.activeSceneName() == kMainSceneName || !client.InRoom(); }, 15) || !client.InRoom())
    return Fail(limit.passed()    ? limit.Why()
                : client.InRoom() ? std::string("the room did not go to the scene Main")
                                  : "the room was lost before the scene Main (" + Lost(client) + ")");
  limit.stage = "staying in the shared scene";
  // The stay ends early only when the room is lost or the run's time is up: both are failures.
  until([&] { return !client.InRoom(); }, options.seconds);
  if (limit.passed()) return Fail(limit.Why());
  if (!client.InRoom()) return Fail("the room was lost while in the shared scene (" + Lost(client) + ")");

  auto* manager = NetworkConnectionManager::instance(engine).get();
  auto* playground = engine.FindObjectOfType<SharedPlayground>();
  PrintLine(stdout, "Room: " + (manager ? manager->roomLine() : std::string()));
  PrintLine(stdout, "Scene: " + engine.activeSceneName());
  const RoomInfo* room = client.CurrentRoom();
  std::printf("Players in room now: %d, master now: %s\n", room ? room->playerCount() : 0,
              client.IsMasterClient() ? "this device" : "another device");
  const auto seen = playground ? playground->Sightings() : std::map<std::uint32_t, SharedPlayground::Sighting>{};
  for (auto& [actor, s] : seen)
    std::printf("Member %u: fighter moved %.1f m over %d reports\n", actor, s.metresMoved, s.reports);
  if (seen.empty()) std::printf("Members seen: none\n");
  client.LeaveRoom();
  client.Disconnect();
  return 0;
}

std::string HostOfUrl(const std::string& url) {
  std::string rest = url;
  if (auto p = rest.find("://"); p != std::string::npos) rest = rest.substr(p + 3);
  rest = rest.substr(0, rest.find('/'));
  if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') return rest.substr(1, rest.find(']') - 1);
  return rest.substr(0, rest.find(':'));
}

void ApplyRoomSettings(Engine& engine, const AppOptions& options) {
  auto& s = engine.Service<RoomClient>().settings();
  const std::string host = options.roomHost.empty() ? HostOfUrl(options.server) : options.roomHost;
  s.host = host.empty() ? "127.0.0.1" : host;
  s.port = options.roomPort;
}

}  // namespace brawl::app
