// POSIX sockets with non-blocking connect and poll, so that no wait is unbounded.
#include "platform/net/tcp_client.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brawl {
namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

// Polls one descriptor for `events`, retrying on signals; 0 on time-out, <0 on failure.
int PollFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

int TryConnect(const addrinfo* ai, int timeoutMs, std::string& error) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) {
    error = ErrnoText(errno);
    return -1;
  }
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      error = ErrnoText(errno);
      ::close(fd);
      return -1;
    }
    int r = PollFor(fd, POLLOUT, timeoutMs);
    if (r <= 0) {
      error = r == 0 ? "connection timed out after " + std::to_string(timeoutMs) + " ms" : ErrnoText(errno);
      ::close(fd);
      return -1;
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    if (soError != 0) {
      error = ErrnoText(soError);
      ::close(fd);
      return -1;
    }
  }
  // Reads and writes wait through poll; the descriptor itself stays blocking for the single write.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

std::unique_ptr<TcpConnection> TcpConnection::Connect(const std::string& host, int port, int timeoutMs,
                                                      std::string& error) {
  if (port <= 0 || port > 65535) {
    error = "invalid port " + std::to_string(port);
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
    return nullptr;
  }
  int fd = -1;
  for (const addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) fd = TryConnect(ai, timeoutMs, error);
  ::freeaddrinfo(found);
  if (fd < 0) return nullptr;
  return std::unique_ptr<TcpConnection>(new TcpConnection(fd));
}

TcpConnection::~TcpConnection() { Close(); }

bool TcpConnection::CanWrite() const { return fd_ >= 0; }

bool TcpConnection::Write(std::string_view bytes, std::string& error) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = ErrnoText(errno);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

TcpConnection::ReadStatus TcpConnection::Read(char* buffer, std::size_t size, int timeoutMs, std::size_t& got,
                                              std::string& error) {
  got = 0;
  int r = PollFor(fd_, POLLIN, timeoutMs);
  if (r == 0) {
    error = "no answer within " + std::to_string(timeoutMs) + " ms";
    return ReadStatus::TimedOut;
  }
  if (r < 0) {
    error = ErrnoText(errno);
    return ReadStatus::Failed;
  }
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ErrnoText(errno);
      return ReadStatus::Failed;
    }
    if (n == 0) return ReadStatus::Closed;
    got = static_cast<std::size_t>(n);
    return ReadStatus::Data;
  }
}

void TcpConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace brawl
