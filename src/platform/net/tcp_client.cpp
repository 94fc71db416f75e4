// POSIX sockets with non-blocking connect and poll, so that no wait is unbounded.
#include "platform/net/tcp_client.h"

#include "platform/net/tcp_connect.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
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

}  // namespace

// Tries the addresses in the resolver's order and keeps the first that connects. Each gets the
// whole timeoutMs, so two silent addresses at 3000 ms take about 6 s before null comes back.
std::unique_ptr<TcpConnection> TcpConnection::Connect(const std::string& host, int port, int timeoutMs,
                                                      std::string& error) {
  tcp::AddressList found = tcp::Resolve(host, port, error);
  if (!found) return nullptr;
  for (std::size_t i = 0; i < tcp::Count(*found); ++i) {
    const int fd = tcp::BeginConnect(*found, i, error);
    if (fd < 0) continue;
    // Pending, a connect still under way when its time is up, counts as a failure here, and the
    // next address gets its turn.
    if (tcp::AwaitConnect(fd, timeoutMs, error) != tcp::ConnectState::Connected) {
      ::close(fd);
      continue;
    }
    // Reads and writes wait through poll; the descriptor itself stays blocking for the single write.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<TcpConnection>(new TcpConnection(fd));
  }
  return nullptr;
}

TcpConnection::~TcpConnection() { Close(); }

bool TcpConnection::CanWrite() const { return fd_ >= 0; }

bool TcpConnection::Write(std::string_view bytes, std::string& error) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; SIGPIPE would by default
    // end the process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = ErrnoText(errno);
      return false;
    }
    // send may take only a part: if 600 of 1000 bytes went out, the next round sends the other
    // 400.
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
    // recv gives 0 once the peer has ended its side, but also for a zero `size`, so callers must
    // pass a buffer of at least one byte.
    if (n == 0) return ReadStatus::Closed;
    got = static_cast<std::size_t>(n);
    return ReadStatus::Data;
  }
}

void TcpConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Keeps a second Close, such as the destructor's, from closing a number since given to another
  // descriptor.
  fd_ = -1;
}

}  // namespace brawl
