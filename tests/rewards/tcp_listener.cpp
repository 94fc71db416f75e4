/*
 * Runs a scripted TCP service on loopback, so that client code can be tested against real sockets.
 * One acceptor thread waits for connections and starts a worker thread for each; the worker reads
 * the message, records it and then answers, closes or holds the connection as the part says. A
 * pipe wakes the waiting threads at shutdown, and mutex_ guards the recorded messages and the held
 * descriptors, which the workers share.
 */
#include "tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brawl::testing {
namespace {

int BoundSocket(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0 here, so the kernel picks a free one and getsockname reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

int ClosedLoopbackPort() {
  int port = 0;
  ::close(BoundSocket(port));
  return port;
}

int ListeningSocket(int& port) {
  int fd = BoundSocket(port);
  if (::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TcpListener::TcpListener(Part part, std::string answer) : part_(part), answer_(std::move(answer)) {
  listenFd_ = BoundSocket(port_);
  ::listen(listenFd_, 16);
  ::pipe(wakeFd_);
  acceptor_ = std::thread([this] { Serve(); });
}

TcpListener::~TcpListener() {
  // Set before the pipe is written, so the woken acceptor finds it true. Nothing reads the byte
  // out again, so it wakes the workers' polls too.
  stop_ = true;
  (void)::write(wakeFd_[1], "x", 1);
  // Joined before the workers, because the acceptor is what adds to workers_.
  acceptor_.join();
  for (auto& w : workers_) w.join();
  for (int fd : held_) ::close(fd);
  ::close(listenFd_);
  ::close(wakeFd_[0]);
  ::close(wakeFd_[1]);
}

std::vector<std::string> TcpListener::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void TcpListener::Serve() {
  while (!stop_) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    std::size_t slot;
    {
      std::lock_guard lock(mutex_);
      // Reserved at acceptance, so received() keeps that order whichever worker finishes first.
      slot = received_.size();
      received_.emplace_back();
    }
    workers_.emplace_back([this, fd, slot] {
      // The message is unframed: take what arrives until the sender pauses or closes.
      std::string got;
      char buf[256];
      for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        // Waits up to 5 s for the first bytes; after that, 100 ms of silence ends the message.
        if (::poll(p, 2, got.empty() ? 5000 : 100) <= 0 || (p[1].revents & POLLIN)) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        received_[slot] = got;
      }
      if (part_ != Part::CloseSilently) (void)::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      if (part_ == Part::AnswerAndHold) {
        std::lock_guard lock(mutex_);
        held_.push_back(fd);
      } else {
        ::close(fd);
      }
    });
  }
}

}  // namespace brawl::testing
