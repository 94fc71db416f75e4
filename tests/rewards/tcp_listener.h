// TcpListener: a real TCP service on an ephemeral loopback port that plays one scripted part per connection
// and records what each connection carried.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brawl::testing {

class TcpListener {
 public:
  enum class Part {
    CloseSilently,   // read the message, close without answering
    AnswerAndClose,  // read, answer one chunk, close
    AnswerAndHold,   // read, answer one chunk, keep the connection open until the listener ends
  };
  explicit TcpListener(Part part, std::string answer = "OK credited 50");
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  int port() const { return port_; }
  // What each connection sent, in order of acceptance (complete once the sender paused or closed).
  std::vector<std::string> received() const;
  int connections() const { return connections_; }

 private:
  void Serve();
  void Handle(int fd);
  Part part_;
  std::string answer_;
  int listenFd_ = -1;
  int port_ = 0;
  int wakeFd_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::vector<int> held_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A loopback port with nothing listening on it.
int ClosedLoopbackPort();
// A listening loopback socket that nobody serves: connections complete from the backlog and then wait.
int ListeningSocket(int& port);

}  // namespace brawl::testing
