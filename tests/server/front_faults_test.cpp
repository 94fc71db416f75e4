// The HTTP front against clients that misbehave at the edges of a request: connections that go on sending after
// their last answer, broken framing, methods the server does not serve, forwarded addresses, writes stalled on the
// database beside reads.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <sqlite3.h>
#include <spdlog/spdlog.h>

#include "fixture.h"
#include "raw_http.h"

namespace brawl::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Everything until the server closes (or the 5 s guard of connect_to runs out).
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Sends one byte every `every_ms` (waiting in poll) until the server ends the connection; false when it was
// still open at the deadline.
bool trickle_until_closed(int fd, int every_ms, std::chrono::milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  while (Clock::now() < until) {
    if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) return true;  // reset: the server closed
    pollfd p{fd, 0, 0};                                      // wakes for a reset or a full close only
    ::poll(&p, 1, every_ms);
    if (p.revents & (POLLERR | POLLHUP)) return true;
  }
  return false;
}

const std::string kClose = "GET /players/getcharacters HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
const std::string kGet = "GET /players/getcharacters HTTP/1.1\r\nHost: x\r\n\r\n";

class FrontFaults : public ServerTest {
 protected:
  // A server of its own with changed front options, over this test's database.
  std::unique_ptr<TestServer> serve(web::HttpOptions o) {
    return std::make_unique<TestServer>(db_->url(), TestServer::defaults(), o);
  }
};

TEST_F(FrontFaults, AConnectionThatGoesOnSendingAfterItsLastAnswerIsClosedWithinTheLinger) {
  auto server = serve(TestServer::http_defaults());  // a linger of 1 s
  struct Case {
    const char* what;
    std::string request;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"Connection: close", kClose, "HTTP/1.1 200"},
      {"a 415 refusal",
       "POST /players/getplayer HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\n",
       "HTTP/1.1 415"},
      {"a 431 refusal", "GET /players/getcharacters HTTP/1.1\r\nX-Pad: " + std::string(9000, 'p') + "\r\n\r\n",
       "HTTP/1.1 431"},
  };
  for (const Case& c : cases) {
    int fd = connect_to(server->http_port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, c.request)) << c.what;
    EXPECT_EQ(ReadAnswer(fd).rfind(c.status, 0), 0u) << c.what;
    // A byte every 50 ms would re-arm a per-read timer for ever; the linger is one deadline.
    EXPECT_TRUE(trickle_until_closed(fd, 50, std::chrono::seconds(4))) << c.what << ": still held after the linger";
    ::close(fd);
  }
  EXPECT_EQ(server->get("/players/getcharacters").status, 200);
}

TEST_F(FrontFaults, ALingerReadsABoundedNumberOfBytes) {
  auto server = serve(TestServer::http_defaults());  // 64 KiB within 1 s
  int fd = connect_to(server->http_port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "POST /players/getplayer HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
  std::size_t sent = 0;
  // Until the server stops reading: the loopback's buffers take a few MB besides what the server reads.
  while (sent < (64u << 20) && SendAll(fd, chunk)) sent += chunk.size();
  ::close(fd);
  EXPECT_LT(sent, 24u << 20) << "bytes the server took after its 413";
  EXPECT_EQ(server->get("/players/getcharacters").status, 200);
}

TEST_F(FrontFaults, LingeringConnectionsGiveWayAtTheCap) {
  auto o = TestServer::http_defaults();  // a linger of 1 s, far longer than the test takes
  o.max_per_address = 4;
  auto server = serve(o);
  std::vector<int> held;
  for (int k = 0; k < 4; ++k) {
    int fd = connect_to(server->http_port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, kClose));
    ASSERT_EQ(ReadAnswer(fd).rfind("HTTP/1.1 200", 0), 0u);
    ASSERT_TRUE(SendAll(fd, "still here"));
    held.push_back(fd);
  }
  for (int k = 0; k < 4; ++k) {
    int fd = connect_to(server->http_port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, kGet));
    EXPECT_EQ(ReadAnswer(fd).rfind("HTTP/1.1 200", 0), 0u) << "newcomer " << k;
    held.push_back(fd);
  }
  for (int fd : held) ::close(fd);
}

TEST_F(FrontFaults, BrokenFramingIsAnswered400AndOtherMethodsOnAKnownPath405) {
  const std::string post =
      "POST /players/getplayer HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  struct Case {
    const char* what;
    std::string request;
    const char* status;
    const char* header;  // a header the answer carries, or null
  };
  const std::vector<Case> cases = {
      {"a Content-Length that is no number", post + "Content-Length: 1x\r\n\r\nplayer_id=1", "HTTP/1.1 400", nullptr},
      {"two Content-Lengths that differ", post + "Content-Length: 11\r\nContent-Length: 12\r\n\r\nplayer_id=1",
       "HTTP/1.1 400", nullptr},
      {"Content-Length, then Transfer-Encoding",
       post + "Content-Length: 11\r\nTransfer-Encoding: chunked\r\n\r\nplayer_id=1", "HTTP/1.1 400", nullptr},
      {"Transfer-Encoding, then Content-Length",
       post + "Transfer-Encoding: chunked\r\nContent-Length: 11\r\n\r\nb\r\nplayer_id=1\r\n0\r\n\r\n", "HTTP/1.1 400",
       nullptr},
      {"a NUL in a header", std::string("GET /players/getcharacters HTTP/1.1\r\nHost: x\r\nX-A: a\0b\r\n\r\n", 58),
       "HTTP/1.1 400", nullptr},
      {"a header line without a name", "GET /players/getcharacters HTTP/1.1\r\nHost: x\r\n: nameless\r\n\r\n",
       "HTTP/1.1 400", nullptr},
      {"garbage for a header", "GET /players/getcharacters HTTP/1.1\r\n\x01\x02\x03garbage\r\n\r\n", "HTTP/1.1 400",
       nullptr},
      {"a second Content-Encoding",
       post + "Content-Encoding: identity\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd", "HTTP/1.1 415",
       nullptr},
      {"a list of codings", post + "Content-Encoding: identity, gzip\r\nContent-Length: 4\r\n\r\nabcd", "HTTP/1.1 415",
       nullptr},
      {"HEAD", "HEAD /players/getcharacters HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405", "Allow: GET\r\n"},
      {"OPTIONS", "OPTIONS /players/getplayer HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405", "Allow: POST\r\n"},
      {"an unknown method", "BREW /players/history?x=1 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405", "Allow: GET\r\n"},
  };
  for (const Case& c : cases) {
    int fd = connect_to(srv().http_port());
    ASSERT_GE(fd, 0) << c.what;
    ASSERT_TRUE(SendAll(fd, c.request)) << c.what;
    const std::string answer = read_all(fd);
    ::close(fd);
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.what << ": " << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << c.what << ": " << answer;
    if (c.header) {
      EXPECT_NE(answer.find(c.header), std::string::npos) << c.what << ": " << answer;
    }
  }
  // A HEAD gets the head alone; the well-formed requests of the game are served as before.
  int fd = connect_to(srv().http_port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "HEAD /players/getcharacters HTTP/1.1\r\nHost: x\r\n\r\n"));
  const std::string head = read_all(fd);
  ::close(fd);
  EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "") << head;
  EXPECT_EQ(srv().get("/players/getcharacters").status, 200);
  EXPECT_EQ(srv().post("/players/getplayer", {{"player_id", "1"}}).status, 200);
  EXPECT_EQ(srv().get("/players/signup").status, 404) << "a known method on another endpoint's path stays unknown";
}

TEST_F(FrontFaults, XForwardedForNamesTheClientOnlyFromATrustedProxy) {
  auto o = TestServer::http_defaults();
  o.access_log = true;
  o.trusted_proxies = {"127.0.0.2", "127.0.1.0/24"};
  auto server = serve(o);
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  spdlog::default_logger()->sinks().push_back(sink);
  struct Case {
    const char* what;
    const char* peer;
    std::string headers;
    const char* client;
  };
  const std::vector<Case> cases = {
      {"a trusted proxy", "127.0.0.2", "X-Forwarded-For: 198.51.100.9\r\n", "198.51.100.9"},
      {"a chain: the nearest address not trusted", "127.0.0.2",
       "X-Forwarded-For: 203.0.113.5, 198.51.100.9, 127.0.1.7\r\n", "198.51.100.9"},
      {"two headers, read as one list", "127.0.1.3",
       "X-Forwarded-For: 203.0.113.5\r\nX-Forwarded-For: 198.51.100.10\r\n", "198.51.100.10"},
      {"garbage: the proxy itself", "127.0.0.2", "X-Forwarded-For: not-an-address\r\n", "127.0.0.2"},
      {"no header", "127.0.0.2", "", "127.0.0.2"},
      {"any other peer: ignored", "127.0.0.3", "X-Forwarded-For: 198.51.100.9\r\n", "127.0.0.3"},
  };
  for (const Case& c : cases) {
    int fd = connect_to(server->http_port(), c.peer);
    ASSERT_GE(fd, 0) << c.what;
    ASSERT_TRUE(SendAll(fd, "GET /players/history HTTP/1.1\r\nHost: x\r\n" + c.headers + "Connection: close\r\n\r\n"));
    EXPECT_EQ(read_all(fd).rfind("HTTP/1.1 200", 0), 0u) << c.what;
    ::close(fd);
    const auto lines = sink->last_formatted(1);
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_NE(lines[0].find(std::string("remote=") + c.client + "\n"), std::string::npos) << c.what << ": " << lines[0];
  }
  spdlog::default_logger()->sinks().pop_back();
}

TEST_F(FrontFaults, WritesWaitingOnTheDatabaseLeaveReadsFlowingAndUnbegunOnesMeetTheirDeadline) {
  auto o = TestServer::http_defaults();
  o.threads = 2;
  o.workers = 4;  // two threads for writes
  o.request_deadline_ms = 300;
  auto server = serve(o);
  const Account player = server->signup("Stalled");
  // Another program holds the database's write lock: every write waits on it.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_->url().substr(7).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string body = "player_id=" + std::to_string(player.id) + "&character_id=1";
  const std::string upgrade =
      "POST /players/upgradecharactersaddtional HTTP/1.1\r\nHost: x\r\nCookie: " + player.cookie +
      "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  std::vector<int> writes;
  for (int k = 0; k < 6; ++k) {
    int fd = connect_to(server->http_port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, upgrade));
    writes.push_back(fd);
  }
  // Six writes wait (more than there are event loops); a read is answered meanwhile.
  EXPECT_EQ(server->post("/players/getplayer", {{"player_id", std::to_string(player.id)}}).status, 200);
  // The four writes that never began are answered 503 with Retry-After once their deadline passes, while the
  // lock is still held; the two begun ones wait for it.
  int busy = 0;
  std::vector<int> begun = writes;
  const auto until = Clock::now() + std::chrono::seconds(3);  // the database gives up on its lock after 5 s
  while (busy < 4 && Clock::now() < until) {
    std::vector<pollfd> fds;
    for (int fd : begun) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (const pollfd& p : fds) {
      if (!(p.revents & POLLIN)) continue;
      const std::string answer = ReadAnswer(p.fd);
      EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
      EXPECT_NE(answer.find("Retry-After: 1\r\n"), std::string::npos) << answer;
      ++busy;
      std::erase(begun, p.fd);
    }
  }
  EXPECT_EQ(busy, 4);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  for (int fd : begun) EXPECT_EQ(ReadAnswer(fd).rfind("HTTP/1.1 200", 0), 0u) << "a begun write ends with its result";
  for (int fd : writes) ::close(fd);
}

}  // namespace
}  // namespace brawl::testing
