// Two brawl-server processes on one PostgreSQL database: members who reach different processes still meet.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lobby/room_fixture.h"
#include "support/scratch.h"
// Defined ahead of the include below so that the header can see it.
#define BRAWL_PROGRAM BRAWL_BIN
#include "support/program_run.h"

namespace brawl::testing {
namespace {

namespace fs = std::filesystem;

// Owns one server child from construction to destruction. Only the room port is kept, since the
// tests reach the server through nothing else; the HTTP and coin ports are free ones picked so
// that two servers can run side by side.
class ServerProcess {
 public:
  ServerProcess(const std::string& url, const fs::path& log) : room_(UnusedLoopbackPort()) {
    const std::vector<std::string> args = {BRAWL_SERVER_BIN,
                                           "--database",
                                           url,
                                           "--http-port",
                                           std::to_string(UnusedLoopbackPort()),
                                           "--coin-port",
                                           std::to_string(UnusedLoopbackPort()),
                                           "--room-port",
                                           std::to_string(room_),
                                           "--password-cost",
                                           "minimum"};
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only the child runs this block, and it does not leave it: execv replaces the program, or
      // _exit ends the child without running the test's own exit handlers. Output and errors both
      // go to the log.
      FILE* f = std::fopen(log.c_str(), "w");
      ::dup2(fileno(f), 1);
      ::dup2(fileno(f), 2);
      // execv wants a null-terminated array of char*. The pointers lead into args, which lives on
      // in the child until execv takes over.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(BRAWL_SERVER_BIN, argv.data());
      ::_exit(127);
    }
  }
  // Asks the server to stop and waits for it, so that no zombie is left and nothing still writes
  // to the log once the destructor returns.
  ~ServerProcess() {
    ::kill(pid_, SIGTERM);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  int roomPort() const { return room_; }
  // Waits (up to 20 s of wall time) for the program to take connections.
  bool Ready() const {
    // A child that failed to start shows up here too: the port does not open, and the caller's
    // ASSERT fails after all 200 tries.
    for (int i = 0; i < 200; ++i) {
      if (LoopbackPortAccepts(room_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  int room_;
  pid_t pid_ = -1;
};

TEST(SharedDatabase, MembersOnTwoProcessesMeetInOneRoom) {
  const char* url = std::getenv("BRAWL_TEST_PG_URL");
  // Unset and empty both skip, so the suite passes on a machine without PostgreSQL.
  if (!url || !*url) GTEST_SKIP() << "BRAWL_TEST_PG_URL is not set";
  const fs::path dir = fs::temp_directory_path() / ("brawl-rooms-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ServerProcess one(url, dir / "one.log");
  // The second server starts only once the first takes connections, so the two do not start up on
  // the database at the same moment.
  ASSERT_TRUE(one.Ready());
  ServerProcess two(url, dir / "two.log");
  ASSERT_TRUE(two.Ready());

  // The processes keep their bound of messages a second: the members keep theirs too.
  Device a(one.roomPort(), kLobbyGameVersion, 20), b(two.roomPort(), kLobbyGameVersion, 20);
  std::vector<Device*> both{&a, &b};
  ASSERT_TRUE(a.Press("ConnectButton"));
  ASSERT_TRUE(b.Press("ConnectButton"));
  ASSERT_TRUE(RunAll(
      both, [&] { return a.client().IsConnected() && b.client().IsConnected(); }, 2000));
  ASSERT_TRUE(a.Press("JoinButton"));
  // a must be in the room before b presses Join: that order makes a the master and b's log line
  // read "Master: False".
  ASSERT_TRUE(RunAll(
      both, [&] { return a.client().InRoom(); }, 2000));
  ASSERT_TRUE(b.Press("JoinButton"));
  // Both sides are checked, since a learns of b's arrival through the other process.
  ASSERT_TRUE(RunAll(
      both, [&] { return b.client().InRoom() && a.client().CurrentRoom()->playerCount() == 2; }, 2000));
  EXPECT_TRUE(b.game().Logged("Master: False | Players In Room: 2 | RoomName: morvane Region: local"));
  EXPECT_EQ(b.game().CountLogged("Connected to Master!"), 1) << "being sent on is not a second connection";
  ASSERT_TRUE(RunAll(
      both, [&] { return b.engine().activeSceneName() == "Main"; }, 2000));
  // The servers still run and hold their logs open, which does not stop the files from being
  // unlinked. A failed ASSERT returns before this line and leaves the logs to read.
  fs::remove_all(dir);
}

TEST(SharedDatabase, AutoplayLobbyOnTheOtherProcessIsSentOnAndJoinsThere) {
  const char* url = std::getenv("BRAWL_TEST_PG_URL");
  if (!url || !*url) GTEST_SKIP() << "BRAWL_TEST_PG_URL is not set";
  // Declared before the servers, so it is destroyed after both have been stopped.
  TempDir dir;
  ServerProcess one(url, dir.path / "one.log");
  ASSERT_TRUE(one.Ready());
  ServerProcess two(url, dir.path / "two.log");
  ASSERT_TRUE(two.Ready());

  // A member already in the room on the first process, kept there while the program runs.
  Device a(one.roomPort(), kLobbyGameVersion, 20);
  ASSERT_TRUE(a.Press("ConnectButton"));
  ASSERT_TRUE(RunAll(
      {&a}, [&] { return a.client().IsConnected(); }, 2000));
  ASSERT_TRUE(a.Press("JoinButton"));
  ASSERT_TRUE(RunAll(
      {&a}, [&] { return a.client().InRoom(); }, 2000));

  std::atomic<bool> ran{false};
  ProgramRun r;
  // RunBrawl returns only when the program has ended, so it runs on its own thread while this one
  // keeps stepping a, which would otherwise go quiet. r is a plain object: the thread writes it
  // before setting ran, and it is read only after join.
  std::thread program([&] {
    r = RunBrawl("-q --room-port " + std::to_string(two.roomPort()) + " --data-dir " + (dir.path / "data").string() +
                 " autoplay --lobby --seconds 2 --timeout 60");
    ran = true;
  });
  while (!ran) a.Step();
  program.join();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.Has("Room: Master: False | Players In Room: 2 | RoomName: morvane Region: local")) << r.output;
  EXPECT_TRUE(r.Has("Players in room now: 2, master now: another device")) << r.output;
  const std::string log = [&] {
    std::ifstream in(dir.path / "data" / "brawl.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // The first and last occurrence being the same means at most one. A log without the text would
  // pass as well, with npos on both sides, so the next check rules that out.
  EXPECT_EQ(log.find("Connected to Master!"), log.rfind("Connected to Master!")) << "being sent on is one connection";
  EXPECT_NE(log.find("Connected to Master!"), std::string::npos) << log;
}

}  // namespace
}  // namespace brawl::testing
