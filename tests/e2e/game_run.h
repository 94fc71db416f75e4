// A brawl-server process over a throw-away SQLite file, and the game wired like the program against it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace brawl::testing {

class ServerProcess {
 public:
  // Starts it (with any further options) and waits (at most 20 s) until it answers.
  explicit ServerProcess(std::vector<std::string> extraArgs = {});
  ~ServerProcess();  // SIGTERM, then waits for the exit
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool ready() const { return ready_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(httpPort_); }
  int httpPort() const { return httpPort_; }
  int coinPort() const { return coinPort_; }
  std::filesystem::path database() const { return dir_ / "server.db"; }

 private:
  std::filesystem::path dir_;
  int httpPort_ = 0;
  int coinPort_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The program's engine and services (preference file, sealed credentials, HTTP client) in a temporary data folder.
class GameRun {
 public:
  // frameSeconds: the headless frame; physics keeps its fixed 0.02 s step whatever the frame.
  explicit GameRun(const std::string& serverUrl, std::uint64_t seed = 1, bool echoLog = false,
                   double frameSeconds = 0.02);
  ~GameRun();
  Engine& engine() { return *engine_; }
  // Signs up through the menu's screens and waits in the main menu until its requests have finished.
  bool SignUp(const std::string& name, std::string& why);

 private:
  std::filesystem::path dir_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace brawl::testing
