// The brawl-server program itself: options, environment settings, default database, SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "server/rules/password.h"
#include "support/child_process.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) { return brawl::testing::Slurp(p); }

// Runs the binary with extra environment entries; stdout and stderr go to `log`.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& log) {
  return brawl::testing::SpawnProgram(BRAWL_SERVER_BIN, args, log, [&env] {
    // putenv keeps the pointer it is given instead of copying the text, so the strings in `env`
    // have to stay alive until the new program has taken over the environment. The cast is there
    // because putenv takes a non-const char*.
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
  });
}

int wait_exit(pid_t pid) { return brawl::testing::WaitExit(pid); }

TEST(ServerProgram, HelpListsTheSettings) {
  const fs::path log = fs::temp_directory_path() / ("brawl-help-" + brawl::rules::new_session_token().substr(0, 8));
  pid_t pid = spawn({"--help"}, {}, log);
  EXPECT_EQ(wait_exit(pid), 0);
  // Read only after the exit, so the whole help text is in the log.
  const std::string out = slurp(log);
  // A plain substring search over options and environment names alike; the streamed `opt` tells
  // which one is missing.
  for (const char* opt : {"--listen", "--http-port", "--coin-port", "--room-port", "--database", "--no-require-session",
                          "--daily-reward-cap", "--no-seed", "BRAWL_DATABASE", "BRAWL_REQUIRE_SESSION",
                          "--header-timeout-ms", "--body-timeout-ms", "--idle-timeout-ms",
                          "--coin-max-connections-per-address", "room service", "--signup-limit"})
    EXPECT_NE(out.find(opt), std::string::npos) << opt;
  for (const char* opt : {"--replay-max-bytes", "--replay-uploads-per-hour", "--replay-keep-days",
                          "--replay-upload-window", "--no-public-replays"})
    EXPECT_NE(out.find(opt), std::string::npos) << opt;
  fs::remove(log);
}

TEST(ServerProgram, ABadOptionStopsTheStartWithItsFaultAndStatus2) {
  struct Case {
    std::vector<std::string> args, env;
    const char* fault;  // a part of the message on stderr
  };
  // One case per kind of fault: an unknown option, a number out of range, a value that is no
  // number, a bad environment value and an option without its value. The fourth sets
  // BRAWL_BATTLE_TTL=0 but expects "--battle-ttl", because a fault in an environment setting is
  // reported under the name of its option.
  const Case cases[] = {
      {{"--no-such-option"}, {}, "--no-such-option"},
      {{"--http-port", "0"}, {}, "--http-port"},
      {{"--password-cost", "cheap"}, {}, "cheap"},
      {{}, {"BRAWL_BATTLE_TTL=0"}, "--battle-ttl"},
      {{"--db-pool"}, {}, "--db-pool"},
  };
  for (const Case& c : cases) {
    const fs::path log = fs::temp_directory_path() / ("brawl-bad-" + brawl::rules::new_session_token().substr(0, 8));
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(wait_exit(spawn(c.args, c.env, log)), 2);
    const std::string out = slurp(log);
    EXPECT_NE(out.find(c.fault), std::string::npos) << out;
    // Whatever the fault, the message must also point to the help.
    EXPECT_NE(out.find("--help"), std::string::npos) << out;
    fs::remove(log);
  }
}

TEST(ServerProgram, ServesFromTheDefaultDatabaseTakesEnvironmentSettingsAndStopsOnSigterm) {
  const fs::path dir = fs::temp_directory_path() / ("brawl-proc-" + brawl::rules::new_session_token().substr(0, 12));
  fs::create_directories(dir);
  const int http = brawl::testing::UnusedLoopbackPort(), coin = brawl::testing::UnusedLoopbackPort();
  // The server gets no arguments, so these entries alone configure it. XDG_DATA_HOME moves the
  // default database into the scratch folder, which keeps the run away from the user's own data
  // and lets the test check the path.
  const std::vector<std::string> env = {
      "XDG_DATA_HOME=" + (dir / "data").string(), "BRAWL_HTTP_PORT=" + std::to_string(http),
      "BRAWL_COIN_PORT=" + std::to_string(coin), "BRAWL_REQUIRE_SESSION=0", "BRAWL_PASSWORD_COST=minimum"};
  pid_t pid = spawn({}, env, dir / "log");
  httplib::Client cli("127.0.0.1", http);
  auto r = cli.Get("/players/getcharacters");
  // The result is false while nothing accepts the connection; any HTTP answer ends the loop, and
  // its status is checked afterwards.
  for (int k = 0; k < 200 && !r; ++k) {  // waits for the socket, at most 20 s
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r = cli.Get("/players/getcharacters");
  }
  ASSERT_TRUE(r) << slurp(dir / "log");
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(fs::exists(dir / "data" / "brawl" / "server.db"));
  // The database holds password hashes: its folder and file are the owner's alone.
  EXPECT_EQ(fs::status(dir / "data" / "brawl").permissions() & fs::perms::all, fs::perms::owner_all);
  // The mask keeps the nine rwx bits and drops the set-id and sticky bits, so the file must be
  // exactly 0600 as the folder must be 0700.
  EXPECT_EQ(fs::status(dir / "data" / "brawl" / "server.db").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // This signup serves two later checks: its cookie opens the session for the replay upload, and
  // its password must not turn up in the log.
  auto s =
      cli.Post("/players/signup", "email=proc@test&name=Proc&password=SeCrEtPw", "application/x-www-form-urlencoded");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->status, 200);
  // BRAWL_REQUIRE_SESSION=0: a write without any cookie is served.
  auto w =
      cli.Post("/players/sendresult", "penyerang_id=11&bertahan_id=2&result=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->status, 200) << w->body;
  // The replays are served too: a body that is no replay, with the new player's session, is refused as such.
  const std::string cookie = s->get_header_value("Set-Cookie").substr(0, s->get_header_value("Set-Cookie").find(';'));
  // Only the name=value pair before the first ';' is sent back, since the rest of Set-Cookie is
  // attributes meant for the client.
  auto rp = cli.Post("/replays", httplib::Headers{{"Cookie", cookie}}, "{}", "application/json");
  ASSERT_TRUE(rp);
  EXPECT_EQ(rp->status, 400) << rp->body;

  ::kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  // The log is flushed at intervals, so it is read after the exit, when the last lines have been
  // written.
  const std::string out = slurp(dir / "log");
  EXPECT_NE(out.find("path=/players/signup status=200"), std::string::npos) << out;
  EXPECT_NE(out.find("stopped"), std::string::npos) << out;
  EXPECT_EQ(out.find("SeCrEtPw"), std::string::npos) << "the log never carries a password";
  fs::remove_all(dir);
}

// One request is split around the signal: its head and part of its body go out before SIGTERM, the
// rest only once the server has logged that it is stopping. It must still get a full answer, and
// the process must then exit with 0.
TEST(ServerProgram, SigtermFinishesTheRequestInFlight) {
  const fs::path dir = fs::temp_directory_path() / ("brawl-term-" + brawl::rules::new_session_token().substr(0, 12));
  fs::create_directories(dir);
  const int http = brawl::testing::UnusedLoopbackPort(), coin = brawl::testing::UnusedLoopbackPort();
  pid_t pid = spawn({"--database", "sqlite:" + (dir / "s.db").string(), "--http-port", std::to_string(http),
                     "--coin-port", std::to_string(coin)},
                    {}, dir / "log");
  int fd = -1;
  for (int k = 0; k < 200; ++k) {  // waits for the socket, at most 20 s
    // Each try takes a new socket, because one whose connect failed can't portably be used again.
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(http));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
    ::close(fd);
    // Marks the try as failed, so that running out of tries is caught by the assertion below.
    fd = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GE(fd, 0) << slurp(dir / "log");
  // With this receive timeout a silent server makes recv fail after 10 s instead of hanging the
  // test.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // A first, whole request proves a worker owns this keep-alive connection before the signal.
  const std::string first = "GET /players/getcharacters HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // MSG_NOSIGNAL turns a connection closed by the server into a failed send; without it SIGPIPE
  // could kill the test program.
  ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
  std::string reply;
  char buf[4096];
  // The connection stays open, so the end of the reply comes from Content-Length and not from a
  // close. With the blank line at offset 120 and a length of 300, 120 + 4 + 300 = 424 bytes are
  // needed; 16 is the length of "Content-Length: ". Bytes left unread here would end up at the
  // front of `answer`.
  for (;;) {
    auto end = reply.find("\r\n\r\n");
    auto cl = reply.find("Content-Length: ");
    if (end != std::string::npos && cl != std::string::npos &&
        reply.size() >= end + 4 + std::stoul(reply.substr(cl + 16)))
      break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0) << reply;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ASSERT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  // The declared 11 bytes are "player_" (7) plus the "id=1" (4) sent later, so the server has to
  // wait for the rest.
  const std::string head =
      "POST /players/getplayer HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 11\r\n\r\nplayer_";
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the worker is now reading the body
  ::kill(pid, SIGTERM);
  // Holding the rest back until this line shows proves that the request was unfinished when the
  // shutdown began.
  bool stopping = false;
  for (int k = 0; k < 50 && !stopping; ++k) {  // the log is flushed within a second
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stopping = slurp(dir / "log").find("finishing requests in flight") != std::string::npos;
  }
  EXPECT_TRUE(stopping) << slurp(dir / "log");
  ASSERT_EQ(::send(fd, "id=1", 4, MSG_NOSIGNAL), 4);
  std::string answer;
  // Reads until the server closes the connection, which gives 0; an error or the timeout gives -1
  // and ends the loop too.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  // A player's name in the answer shows that the handler ran on the joined body, player_id=1, and
  // not just that some reply was sent.
  EXPECT_NE(answer.find("\"name\":\"Budi\""), std::string::npos) << answer;
  EXPECT_EQ(wait_exit(pid), 0);
  fs::remove_all(dir);
}

}  // namespace
