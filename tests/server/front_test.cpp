// The HTTP front under hostile clients: refused uploads with bounded memory, half-closed clients, idle crowds,
// stalled requests and idle connections closed at their time-outs, refusals at the connection caps.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "fixture.h"
#include "raw_http.h"

namespace brawl::testing {
namespace {

// Resident memory of this process (the server runs in it), in KiB.
long rss_kib() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// What the server sent until it closed the connection; `closed` stays false when the guard ran out first.
struct UntilClose {
  std::string bytes;
  bool closed = false;
};
UntilClose read_until_close(int fd) {
  UntilClose out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      out.bytes.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    out.closed = n == 0 || errno == ECONNRESET;
    return out;
  }
}

// Sends the head, then up to `flood` bytes of `piece` until the server answers or stops reading; the answer.
std::string flood(int port, const std::string& head, const std::string& piece, std::size_t flood_bytes) {
  int fd = connect_to(port);
  if (fd < 0) return "connect failed";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  for (std::size_t sent = 0; sent < flood_bytes; sent += piece.size()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) break;  // the answer (or the close) is there
    if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) break;
  }
  std::string answer = read_all(fd);
  ::close(fd);
  return answer;
}

using Front = ServerTest;

TEST_F(Front, UploadsAreRefusedWhileTheyAreReadWithBoundedMemory) {
  if (postgres_backend()) GTEST_SKIP() << "the HTTP front does not depend on the database";
  const std::string post =
      "POST /players/getplayer HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
  const std::string header_line = "X-Pad: " + std::string(4000, 'b') + "\r\n";
  struct Case {
    const char* what;
    std::string head, piece;
    std::size_t flood;
    const char* status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"gzip body", post + "Content-Encoding: gzip\r\nContent-Length: 20\r\n\r\n", std::string(20, '\x1f'), 20, "415",
       "compressed"},
      {"brotli body", post + "Content-Encoding: br\r\nContent-Length: 657\r\n\r\n", std::string(657, '\x0b'), 657,
       "415", "compressed"},
      {"declared 100 MB", post + "Content-Length: 104857600\r\n\r\n", std::string(65536, 'a'), 100u << 20, "413",
       "request body larger than 65536 bytes"},
      {"chunked 50 MB", post + "Transfer-Encoding: chunked\r\n\r\n", chunk, 50u << 20, "413",
       "request body larger than 65536 bytes"},
      {"100 MB of headers", "GET /players/getcharacters HTTP/1.1\r\nHost: x\r\n", header_line, 100u << 20, "431",
       "request headers larger than"},
  };
  const long before = rss_kib();
  for (const Case& c : cases) {
    for (int k = 0; k < 4; ++k) {  // several of each, as a flood would send them
      std::string answer = flood(srv().http_port(), c.head, c.piece, c.flood);
      EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.what << ": " << answer.substr(0, 200);
      EXPECT_NE(answer.find(c.says), std::string::npos) << c.what << ": " << answer.substr(0, 300);
    }
  }
  EXPECT_LT(rss_kib() - before, 32 * 1024) << "KiB grown while refusing the uploads";
  EXPECT_EQ(srv().get("/players/getcharacters").status, 200);
}

TEST_F(Front, AClientThatHalfClosesAfterItsRequestGetsItsAnswer) {
  const std::string body = "email=half%40close&name=Half&password=pw";
  const std::string req =
      "POST /players/signup HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  int fd = connect_to(srv().http_port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  ::shutdown(fd, SHUT_WR);
  std::string answer = read_all(fd);
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("brawl_session="), std::string::npos) << answer;
}

class FrontCrowded : public ServerTest {
  web::HttpOptions http_options() override {
    auto o = TestServer::http_defaults();
    o.threads = 2;
    o.max_per_address = 40;
    return o;
  }
};

TEST_F(FrontCrowded, IdleConnectionsHoldNoThreadAndTheOldestIdleGivesWay) {
  // Silent connections, connections that sent half a header and served keep-alive ones, far more than threads.
  std::vector<int> held;
  for (int k = 0; k < 40; ++k) {
    int fd = connect_to(srv().http_port());
    ASSERT_GE(fd, 0);
    if (k % 3 == 1) ::send(fd, "GET /players/getchar", 20, MSG_NOSIGNAL);
    if (k % 3 == 2) {
      const std::string r = "GET /players/getcharacters HTTP/1.1\r\nHost: x\r\n\r\n";
      ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
      char buf[4096];
      ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);
    }
    held.push_back(fd);
  }
  // At the per-address cap, each newcomer is served and the oldest idle connection is closed for it.
  const std::string r = "GET /players/getcharacters HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int k = 0; k < 3; ++k) {
    int fd = connect_to(srv().http_port());
    ASSERT_GE(fd, 0);
    ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
    char buf[64] = {};
    ASSERT_GT(::recv(fd, buf, sizeof buf - 1, 0), 0);
    EXPECT_EQ(std::string(buf).rfind("HTTP/1.1 200", 0), 0u) << "newcomer " << k << ": " << buf;
    held.push_back(fd);
  }
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(read_all(held[static_cast<std::size_t>(k)]), "") << "connection " << k << " closed";
  for (int fd : held) ::close(fd);
}

const std::string kGet = "GET /players/getcharacters HTTP/1.1\r\nHost: x\r\n\r\n";

TEST_F(Front, StalledRequestsAndIdleConnectionsAreClosedAtTheirOwnTimeOut) {
  if (postgres_backend()) GTEST_SKIP() << "the HTTP front does not depend on the database";
  // Each case makes one time-out short and the others longer than the client's guard, so the close can only come
  // from the time-out under test; the client waits for it in a blocking read.
  constexpr int kShort = 150, kLong = 60000;
  struct Case {
    const char* what;
    int header_ms, body_ms, idle_ms;
    std::string served_first;  // a request answered before the stall, or empty
    std::string stall;         // what the client sends, and then nothing more
  };
  const std::vector<Case> cases = {
      {"headers that never end", kShort, kLong, kLong, "",
       "GET /players/getcharacters HTTP/1.1\r\nHost: x\r\nX-Slow: a"},
      {"a body that never ends", kLong, kShort, kLong, "",
       "POST /players/getplayer HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 100\r\n\r\nplayer_id=1"},
      {"a keep-alive connection with no next request", kLong, kLong, kShort, kGet, ""},
      {"a keep-alive connection whose next headers never end", kLong, kLong, kShort, kGet, "GET /players/getchar"},
  };
  for (const Case& c : cases) {
    auto o = TestServer::http_defaults();
    o.header_timeout_ms = c.header_ms;
    o.body_timeout_ms = c.body_ms;
    o.idle_timeout_ms = c.idle_ms;
    TestServer server(db_->url(), TestServer::defaults(), o);
    int fd = connect_to(server.http_port());
    ASSERT_GE(fd, 0) << c.what;
    if (!c.served_first.empty()) {
      ASSERT_TRUE(SendAll(fd, c.served_first)) << c.what;
      EXPECT_EQ(ReadAnswer(fd).rfind("HTTP/1.1 200", 0), 0u) << c.what;
    }
    ASSERT_TRUE(SendAll(fd, c.stall)) << c.what;
    const UntilClose r = read_until_close(fd);
    ::close(fd);
    EXPECT_TRUE(r.closed) << c.what << ": still open when the client's guard ran out";
    EXPECT_EQ(r.bytes, "") << c.what << ": a stalled request gets no answer";
    // The server goes on serving.
    EXPECT_EQ(server.get("/players/getcharacters").status, 200) << c.what;
  }
}

TEST_F(Front, PastAConnectionCapWithNothingIdleToGiveWayANewcomerIsRefusedWith503) {
  if (postgres_backend()) GTEST_SKIP() << "the HTTP front does not depend on the database";
  // Busy connections: their headers are in (the server said 100 Continue) and their bodies are still on the way.
  const std::string body = "player_id=1";
  const std::string busy_head =
      "POST /players/getplayer HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\nExpect: 100-continue\r\n\r\n";
  struct Case {
    const char* what;
    int max_connections, max_per_address;
    bool other_address_served;
  };
  const std::vector<Case> cases = {
      {"in all", 3, 1000, false},
      {"per address", 1000, 3, true},
  };
  for (const Case& c : cases) {
    auto o = TestServer::http_defaults();
    o.max_connections = c.max_connections;
    o.max_per_address = c.max_per_address;
    TestServer server(db_->url(), TestServer::defaults(), o);
    std::vector<int> busy;
    for (int k = 0; k < 3; ++k) {
      int fd = connect_to(server.http_port(), "127.0.0.1");
      ASSERT_GE(fd, 0) << c.what;
      ASSERT_TRUE(SendAll(fd, busy_head)) << c.what;
      char buf[64] = {};
      ASSERT_GT(::recv(fd, buf, sizeof buf - 1, 0), 0) << c.what;
      ASSERT_EQ(std::string(buf), "HTTP/1.1 100 Continue\r\n\r\n") << c.what;
      busy.push_back(fd);
    }
    // A refused newcomer is answered before it sends anything.
    int fd = connect_to(server.http_port(), "127.0.0.1");
    ASSERT_GE(fd, 0) << c.what;
    const UntilClose refused = read_until_close(fd);
    ::close(fd);
    EXPECT_TRUE(refused.closed) << c.what;
    EXPECT_EQ(refused.bytes.rfind("HTTP/1.1 503", 0), 0u) << c.what << ": " << refused.bytes;
    EXPECT_NE(refused.bytes.find("too many open connections"), std::string::npos) << c.what << ": " << refused.bytes;

    // Another address: within its own cap unless the cap in all is the one reached.
    fd = connect_to(server.http_port(), "127.0.0.2");
    ASSERT_GE(fd, 0) << c.what;
    if (c.other_address_served) {
      ASSERT_TRUE(SendAll(fd, kGet)) << c.what;
      EXPECT_EQ(ReadAnswer(fd).rfind("HTTP/1.1 200", 0), 0u) << c.what;
    } else {
      EXPECT_EQ(read_until_close(fd).bytes.rfind("HTTP/1.1 503", 0), 0u) << c.what;
    }
    ::close(fd);

    // The busy connections were never cut: each finishes its request.
    for (int b : busy) {
      ASSERT_TRUE(SendAll(b, body)) << c.what;
      EXPECT_EQ(ReadAnswer(b).rfind("HTTP/1.1 200", 0), 0u) << c.what;
      ::close(b);
    }
  }
}

}  // namespace
}  // namespace brawl::testing
