// Options shared by every subcommand of `brawl`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "app/replay.h"
#include "app/simulate_options.h"

namespace brawl::app {

struct AppOptions {
  std::string server = "http://127.0.0.1:3000";  // the game server's base URL
  std::string coinHost;                          // empty: the game server's host
  int coinPort = 9999;
  std::string dataDir;  // empty: $XDG_DATA_HOME/brawl (or ~/.local/share/brawl)
  std::string name = "player";
  std::uint64_t seed = 1;
  bool quiet = false;    // only the summary
  bool verbose = false;  // the game's own log lines on the console as well as in the log file
  // autoplay
  std::string until;            // "" plays as far as the game goes; "menu" stops at the main menu
  double timeoutSeconds = 120;  // the whole run, wall clock
  bool signUpAfresh = false;    // a stored account the server does not know is moved aside for a new one
  bool tour = false;            // visit every screen of the menu instead
  bool lobby = false;           // autoplay the multiplayer lobby instead
  std::string roomHost;         // empty: the game server's host
  int roomPort = 5055;
  // demo; autoplay --lobby: seconds in the shared scene
  double seconds = 5.0;
  SimulateOptions simulate;
  ReplayOptions replay;
  // window (play, autoplay --window, replay --window)
  bool window = false;
  int windowWidth = 1280;
  int windowHeight = 720;
  bool fullscreen = false;
  std::string screenshots;  // folder for PNG screenshots; empty: none
  std::string scene;        // play: start in this scene instead of the menu
  bool showFps = false;     // play: the frame-time readout from the start (F3 toggles it)
};

// The hard stop of a run: once `seconds` of wall time and a short grace have passed, the process ends with
// exit status 1 and "brawl: gave up after N s (--timeout)", whatever it is doing. The run's own checks come
// first and name what it was doing; this one holds when a step does not come back to them.
class RunWatchdog {
 public:
  explicit RunWatchdog(double seconds);
  ~RunWatchdog();
  RunWatchdog(const RunWatchdog&) = delete;
  RunWatchdog& operator=(const RunWatchdog&) = delete;
  static constexpr double kGraceSeconds = 1.5;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// The subcommands, one file each; 0 when the job was done.
int RunDemo(const AppOptions& options);
int RunAutoplay(const AppOptions& options);
int RunSimulate(const AppOptions& options);
int RunAutoplayLobby(const AppOptions& options);
int RunPlay(const AppOptions& options);
int RunReplay(const AppOptions& options);
// `brawl replay --check-server URL`: the operator's verifier over the replays the game server keeps.
int RunReplayCheckServer(const AppOptions& options);

}  // namespace brawl::app
