// The HTTP front under hostile clients: refused uploads with bounded memory, half-closed clients, idle crowds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "fixture.h"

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

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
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
  const std::string post = "POST /players/getplayer HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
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
      {"gzip body", post + "Content-Encoding: gzip\r\nContent-Length: 20\r\n\r\n", std::string(20, '\x1f'), 20, "415", "compressed"},
      {"brotli body", post + "Content-Encoding: br\r\nContent-Length: 657\r\n\r\n", std::string(657, '\x0b'), 657, "415", "compressed"},
      {"declared 100 MB", post + "Content-Length: 104857600\r\n\r\n", std::string(65536, 'a'), 100u << 20, "413", "request body larger than 65536 bytes"},
      {"chunked 50 MB", post + "Transfer-Encoding: chunked\r\n\r\n", chunk, 50u << 20, "413", "request body larger than 65536 bytes"},
      {"100 MB of headers", "GET /players/getcharacters HTTP/1.1\r\nHost: x\r\n", header_line, 100u << 20, "431", "request headers larger than"},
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
  const std::string req = "POST /players/signup HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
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
  for (int k = 0; k < 3; ++k) EXPECT_EQ(read_all(held[static_cast<std::size_t>(k)]), "") << "connection " << k << " closed";
  for (int fd : held) ::close(fd);
}

}  // namespace
}  // namespace brawl::testing
