// The brawl-server program under faults: a descriptor limit far below its caps, a SIGTERM while requests are in
// hand, and what its help says it serves.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "protocol/room_frames.h"
#include "server/rules/password.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The real binary with its output in `log`; `nofile` > 0 sets its descriptor limit (soft and hard) in the child
// before exec, so only the server is short of descriptors.
pid_t spawn(const std::vector<std::string>& args, const fs::path& log, rlim_t nofile = 0) {
  // A sanitizer build's vptr check tells readable memory by opening a pipe: out of descriptors, it reports
  // every object it checks as bad. Those reports are the checker's own failure, not the server's.
  const fs::path suppressions = log.parent_path() / "ubsan.supp";
  if (nofile > 0) std::ofstream(suppressions) << "vptr_check:*\n";
  return brawl::testing::SpawnProgram(BRAWL_SERVER_BIN, args, log, [&] {
    if (nofile > 0) {
      const char* given = std::getenv("UBSAN_OPTIONS");
      const std::string options = std::string(given ? given : "") + ":suppressions=" + suppressions.string();
      ::setenv("UBSAN_OPTIONS", options.c_str(), 1);
      rlimit lim{nofile, nofile};
      ::setrlimit(RLIMIT_NOFILE, &lim);
    }
  });
}

int wait_exit(pid_t pid) { return brawl::testing::WaitExit(pid); }

bool alive(pid_t pid) {
  int st = 0;
  return ::waitpid(pid, &st, WNOHANG) == 0;
}

int connect_to(int port, int guard_s = 5) { return brawl::testing::ConnectLoopback(port, guard_s); }

bool send_all(int fd, const std::string& s) {
  return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
}

// `n` whole answers (head and Content-Length body) from one connection, in order; fewer when it closes first.
std::vector<std::string> read_answers(int fd, std::size_t n) {
  std::vector<std::string> out;
  std::string buf;
  char chunk[4096];
  while (out.size() < n) {
    const auto end = buf.find("\r\n\r\n");
    if (end != std::string::npos) {
      const auto cl = buf.find("Content-Length: ");
      const std::size_t length = cl == std::string::npos || cl > end ? 0 : std::stoul(buf.substr(cl + 16));
      if (buf.size() >= end + 4 + length) {
        out.push_back(buf.substr(0, end + 4 + length));
        buf.erase(0, end + 4 + length);
        continue;
      }
    }
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    buf.append(chunk, static_cast<std::size_t>(got));
  }
  return out;
}

// The process's state letter in /proc (T: stopped).
char state_of(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

const std::string kGet = "GET /players/getcharacters HTTP/1.1\r\nHost: x\r\n\r\n";

// A running server on fresh ports over a fresh SQLite file, stopped (SIGKILL) at the end unless it has exited.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brawl-faults-" + brawl::rules::new_session_token().substr(0, 12));
    fs::create_directories(dir_);
    http_ = brawl::testing::UnusedLoopbackPort();
    coin_ = brawl::testing::UnusedLoopbackPort();
    room_ = brawl::testing::UnusedLoopbackPort();
  }
  void TearDown() override {
    if (pid_ > 0 && alive(pid_)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }
  std::vector<std::string> args(std::vector<std::string> extra) const {
    std::vector<std::string> a = {"--database",      "sqlite:" + (dir_ / "s.db").string(),
                                  "--http-port",     std::to_string(http_),
                                  "--coin-port",     std::to_string(coin_),
                                  "--room-port",     std::to_string(room_),
                                  "--password-cost", "minimum"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  // Starts it and waits until it answers (at most 20 s).
  bool start(std::vector<std::string> extra, rlim_t nofile = 0) {
    pid_ = spawn(args(std::move(extra)), log(), nofile);
    for (int k = 0; k < 200; ++k) {
      if (int fd = connect_to(http_); fd >= 0) {
        const bool ok = send_all(fd, kGet) && read_answers(fd, 1).size() == 1;
        ::close(fd);
        if (ok) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  fs::path log() const { return dir_ / "log"; }
  // Polls until `text` shows in the log (flushed each second), at most 5 s.
  bool logged(const std::string& text) const {
    for (int k = 0; k < 50; ++k) {
      if (slurp(log()).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  fs::path dir_;
  int http_ = 0, coin_ = 0, room_ = 0;
  pid_t pid_ = -1;
};

TEST_F(Program, HelpNamesEveryServiceItRuns) {
  pid_ = spawn({"--help"}, log());
  EXPECT_EQ(wait_exit(pid_), 0);
  const std::string out = slurp(log());
  const std::string headline = out.substr(0, out.find('\n'));
  for (const char* service : {"game server", "coin service", "room service"})
    EXPECT_NE(headline.find(service), std::string::npos) << service << " in: " << headline;
}

TEST_F(Program, OutOfDescriptorsItKeepsServingAndLogsOncePerInterval) {
  // 256 descriptors against caps of thousands: 64 event loops (three descriptors each), the database and the
  // listeners leave room for a few dozen connections.
  ASSERT_TRUE(start({"--http-threads", "64", "--db-pool", "4", "--no-access-log"}, 256)) << slurp(log());
  EXPECT_TRUE(logged("descriptor limit 256 is below")) << slurp(log());

  // Far more idle connections than descriptors: the server pauses accepting, closes the oldest idle ones and
  // goes on serving the newcomers.
  std::vector<int> idle;
  for (int k = 0; k < 400; ++k)
    if (int fd = connect_to(http_); fd >= 0) idle.push_back(fd);
  bool served = false;
  for (int attempt = 0; attempt < 5 && !served; ++attempt) {
    int fd = connect_to(http_, 10);
    ASSERT_GE(fd, 0);
    auto answers = send_all(fd, kGet) ? read_answers(fd, 1) : std::vector<std::string>{};
    served = answers.size() == 1 && answers[0].rfind("HTTP/1.1 200", 0) == 0;
    ::close(fd);
  }
  EXPECT_TRUE(served) << "a newcomer is served while descriptors run out";
  EXPECT_TRUE(alive(pid_)) << slurp(log());
  for (int fd : idle) ::close(fd);

  // The room service meets the same limit: it pauses as well, without a line per failed accept.
  std::vector<int> members;
  for (int k = 0; k < 400; ++k)
    if (int fd = connect_to(room_); fd >= 0) members.push_back(fd);
  // Its greeting answered proves the room service got that far into the crowd.
  int last = connect_to(room_, 10);
  ASSERT_GE(last, 0);
  ASSERT_TRUE(send_all(last, brawl::rooms::Writer(brawl::rooms::Kind::Ping).Frame()));
  char pong[8];
  for (int fd : members) ::close(fd);
  EXPECT_GT(::recv(last, pong, sizeof pong, 0), 0) << "the room service answers once descriptors are free";
  ::close(last);
  EXPECT_TRUE(alive(pid_)) << slurp(log());

  ::kill(pid_, SIGTERM);
  EXPECT_EQ(wait_exit(pid_), 0);
  const std::string out = slurp(log());
  EXPECT_LE(count(out, "http: accept failed"), 3u) << "logged once per interval";
  EXPECT_LE(count(out, "room service: accept failed"), 3u) << "logged once per interval";
}

TEST_F(Program, SigtermAnswersEveryRequestAlreadySent) {
  ASSERT_TRUE(start({"--http-threads", "4"})) << slurp(log());
  // Keep-alive connections that were served once, so the server holds them, idle.
  std::vector<int> kept;
  for (int k = 0; k < 20; ++k) {
    int fd = connect_to(http_, 10);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, kGet));
    ASSERT_EQ(read_answers(fd, 1).size(), 1u);
    kept.push_back(fd);
  }
  // Stopped, the server reads nothing: every request below is sent before it can see any of them, and the
  // SIGTERM is waiting for it when it goes on.
  ASSERT_EQ(::kill(pid_, SIGSTOP), 0);
  bool stopped = false;
  for (int k = 0; k < 500 && !stopped; ++k) {  // a stop is delivered a moment after the kill
    stopped = state_of(pid_) == 'T';
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(stopped);
  for (int fd : kept) ASSERT_TRUE(send_all(fd, kGet));
  std::vector<int> fresh;  // connected while stopped: still in the listen queue
  for (int k = 0; k < 20; ++k) {
    int fd = connect_to(http_, 10);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, kGet));
    fresh.push_back(fd);
  }
  int pipelined = connect_to(http_, 10);
  ASSERT_GE(pipelined, 0);
  ASSERT_TRUE(send_all(pipelined, kGet + kGet + kGet));
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  ASSERT_EQ(::kill(pid_, SIGCONT), 0);

  auto all_ok = [](const std::vector<std::string>& answers) {
    for (const auto& a : answers)
      if (a.rfind("HTTP/1.1 200", 0) != 0) return false;
    return true;
  };
  int unanswered = 0;
  for (int fd : kept) {
    auto a = read_answers(fd, 1);
    unanswered += a.size() == 1 && all_ok(a) ? 0 : 1;
    ::close(fd);
  }
  const int kept_unanswered = unanswered;
  for (int fd : fresh) {
    auto a = read_answers(fd, 1);
    unanswered += a.size() == 1 && all_ok(a) ? 0 : 1;
    ::close(fd);
  }
  auto p = read_answers(pipelined, 3);
  ::close(pipelined);
  EXPECT_EQ(unanswered, 0) << "of 40 requests sent before the signal, " << kept_unanswered
                           << " on connections served before\n"
                           << slurp(log());
  EXPECT_EQ(p.size(), 3u) << "pipelined requests read before the signal";
  EXPECT_TRUE(all_ok(p));
  EXPECT_EQ(wait_exit(pid_), 0) << slurp(log());
}

}  // namespace
