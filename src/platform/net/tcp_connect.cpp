/*
 * Turns a host name into a list of addresses, starts a non-blocking connect to one of them and
 * reports how that connect ended. Resolve comes first, Count bounds the index for BeginConnect,
 * and the descriptor it returns goes to AwaitConnect. One call handles one address, so moving on
 * to the next is up to the caller, who owns both the list and the descriptor.
 */
#include "platform/net/tcp_connect.h"

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brawl::tcp {

struct Addresses {
  addrinfo* first = nullptr;
};

void AddressesDeleter::operator()(Addresses* a) const {
  if (a && a->first) ::freeaddrinfo(a->first);
  delete a;
}

namespace {
const addrinfo* At(const Addresses& list, std::size_t index) {
  const addrinfo* ai = list.first;
  for (; ai && index > 0; --index) ai = ai->ai_next;
  return ai;
}
}  // namespace

AddressList Resolve(const std::string& host, int port, std::string& error) {
  if (port <= 0 || port > 65535) {
    error = "invalid port " + std::to_string(port);
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0 || !found) {
    error = "cannot resolve " + host + ": " + (rc != 0 ? ::gai_strerror(rc) : "no address");
    if (found) ::freeaddrinfo(found);
    return nullptr;
  }
  AddressList list(new Addresses);
  list->first = found;
  return list;
}

std::size_t Count(const Addresses& list) {
  std::size_t n = 0;
  for (const addrinfo* ai = list.first; ai; ai = ai->ai_next) ++n;
  return n;
}

int BeginConnect(const Addresses& list, std::size_t index, std::string& error) {
  const addrinfo* ai = At(list, index);
  if (!ai) {
    error = "no such address";
    return -1;
  }
  // Setting both flags at creation leaves no moment in which another thread's fork and exec could
  // inherit the descriptor.
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
    // The text is taken before close, which may change errno.
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

ConnectState AwaitConnect(int fd, int timeoutMs, std::string& error) {
  pollfd p{fd, POLLOUT, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    error = std::strerror(errno);
    return ConnectState::Failed;
  }
  // Pending fills `error` too, so a caller that polls with 0 must go by the returned state and not
  // by the text.
  if (r == 0) {
    error = "connection timed out after " + std::to_string(timeoutMs) + " ms";
    return ConnectState::Pending;
  }
  // A socket also turns writable when its connect fails; SO_ERROR tells the two apart.
  int soError = 0;
  socklen_t len = sizeof soError;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
  if (soError != 0) {
    error = std::strerror(soError);
    return ConnectState::Failed;
  }
  return ConnectState::Connected;
}

}  // namespace brawl::tcp
