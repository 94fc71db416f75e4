// Server process and game wiring for the end-to-end tests and the battle benchmark.
#include "e2e/game_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <vector>

#include "account/login_manager.h"
#include "app/autoplay_battle.h"
#include "content/battle/battle_scene.h"
#include "content/menu/menu_scene.h"
#include "platform/net/http_client.h"
#include "platform/store/credential_store.h"
#include "platform/store/preference_store.h"
#include "platform/ui/widgets.h"
#include "support/scratch.h"

namespace brawl::testing {
namespace {

// mkdtemp creates the folder and writes the chosen name over the six X's in place, so it needs a
// writable string and not a constant.
std::filesystem::path MakeTempDir(const char* prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  return ::mkdtemp(tmpl.data());
}

}  // namespace

// The folder is made before the ports are picked and the arguments built, because database() and
// the log path lie inside it.
ServerProcess::ServerProcess(std::vector<std::string> extraArgs)
    : dir_(MakeTempDir("brawl-e2e-srv-")), httpPort_(UnusedLoopbackPort()), coinPort_(UnusedLoopbackPort()) {
  const int coinPort = coinPort_;
  std::vector<std::string> args = {BRAWL_SERVER_BIN,
                                   "--http-port",
                                   std::to_string(httpPort_),
                                   "--coin-port",
                                   std::to_string(coinPort),
                                   "--database",
                                   "sqlite:" + database().string(),
                                   "--password-cost",
                                   "minimum",
                                   "--no-access-log"};
  // The caller's options go after the defaults on the command line.
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  const std::string log = (dir_ / "server.log").string();
  pid_ = ::fork();
  if (pid_ == 0) {
    // From here to _exit only the child runs. Its standard output and errors go to server.log,
    // which is emptied first.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    // execv takes an array of plain pointers ended by a null. They point into args, which
    // therefore has to stay alive and unchanged until the call. Should execv return, _exit ends
    // the child without running the exit handlers it copied from the parent.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(BRAWL_SERVER_BIN, argv.data());
    ::_exit(127);
  }
  // A timeout throws nothing: after 400 tries 50 ms apart ready_ just stays false, so callers have
  // to ask ready().
  for (int i = 0; i < 400 && !ready_; ++i) {  // at most 20 s for the socket
    if (LoopbackPortAccepts(httpPort_))
      ready_ = true;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The server gets 200 waits of 50 ms, about 10 s, to end after SIGTERM; after that it is killed
// and waited for without a limit.
ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int st = 0;
    for (int i = 0; i < 200; ++i) {
      // With WNOHANG the call returns at once, giving 0 while the server still runs. Setting pid_
      // to -1 after the exit is collected keeps the kill below from running.
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
    }
  }
  // The folder goes last, since the server's database lies in it. The error_code form keeps a
  // failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

GameRun::GameRun(const std::string& serverUrl, std::uint64_t seed, bool echoLog, double frameSeconds)
    : dir_(MakeTempDir("brawl-e2e-game-")) {
  EngineOptions eo;
  eo.frameSeconds = frameSeconds;
  eo.seed = seed;
  eo.echoLog = echoLog;
  engine_ = std::make_unique<Engine>(eo);
  engine_->EmplaceService<PreferenceStore>(dir_ / "prefs.db");
  engine_->EmplaceService<CredentialStore>(dir_);
  // The address is set before a scene can load and send its first request.
  engine_->Service<HttpClient>().SetBaseUrl(serverUrl);
  RegisterMenuScene(*engine_);
  RegisterBattleScene(*engine_);
}

GameRun::~GameRun() {
  // The engine goes first because its preference and credential stores work in the folder that is
  // removed next.
  engine_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Pumps at most 20000 frames and acts on the login state it finds after each one. The text in why
// is set only when the result is false.
bool GameRun::SignUp(const std::string& name, std::string& why) {
  Engine& e = *engine_;
  e.LoadScene(kMenuScene);
  bool pressed = false;
  int framesInMenu = 0;
  for (int frame = 0; frame < 20000; ++frame) {
    app::PumpFrame(e);
    auto* login = e.FindObjectOfType<LoginManager>();
    if (!login) {
      why = "no sign-up screen";
      return false;
    }
    if (login->state() == LoginManager::State::Idle && !pressed) {
      login->nameTxt->Type(name);
      // Click tells whether the press was taken; if not, pressed stays false and the next idle
      // frame tries again.
      pressed = login->buttonLogin->GetComponent<Button>()->Click();
    } else if (login->state() == LoginManager::State::Error) {
      why = "sign-up failed";
      return false;
    } else if (login->state() == LoginManager::State::Main && ++framesInMenu > 2 &&
               e.Service<HttpClient>().inFlight() == 0) {
      return true;
    }
  }
  why = "the main menu was not reached";
  return false;
}

}  // namespace brawl::testing
