// POSIX TCP server for the reward message: a thread per connection, bounded in number and time.
#include "server/coin/coin_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "server/rules/validate.h"

namespace brawl::coin {
namespace {

constexpr std::size_t kMaxMessage = 64;

std::string printable(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  return out;
}

void send_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string handle_message(rules::Game& game, std::string_view message) {
  std::string_view m = message;
  if (!m.empty() && m.back() == '\n') m.remove_suffix(1);  // tolerated from hand-typed tests
  if (!m.empty() && m.back() == '\r') m.remove_suffix(1);
  std::vector<std::string_view> parts;
  for (std::size_t p = 0;;) {
    auto c = m.find(':', p);
    parts.push_back(m.substr(p, c == std::string_view::npos ? std::string_view::npos : c - p));
    if (c == std::string_view::npos) break;
    p = c + 1;
  }
  std::optional<int> win, amount, lose;
  if (parts.size() == 3) {
    win = rules::parse_int32(parts[0]);
    amount = rules::parse_int32(parts[1]);
    lose = rules::parse_int32(parts[2]);
  }
  if (!win || !amount || !lose) {
    spdlog::warn("coin: refused malformed message \"{}\"", printable(message));
    return "REFUSED malformed message: expected user_win:amount:user_lose\n";
  }
  try {
    auto g = game.grant_reward(*win, *amount, *lose);
    spdlog::info("coin: credited {} to player_id={} balance={}", g.amount, g.player_id, g.balance);
    return "OK credited " + std::to_string(g.amount) + " to " + std::to_string(g.player_id) + " balance " +
           std::to_string(g.balance) + "\n";
  } catch (const rules::RuleError& e) {
    spdlog::warn("coin: refused \"{}\": {}", printable(message), e.what());
    return std::string("REFUSED ") + e.what() + "\n";
  } catch (const std::exception& e) {
    spdlog::error("coin: \"{}\" failed: {}", printable(message), e.what());
    return "REFUSED service unavailable, try again\n";
  }
}

struct CoinService::Impl {
  Impl(rules::Game& g, CoinOptions o) : game(g), opt(std::move(o)) {}
  rules::Game& game;
  CoinOptions opt;
  int listen_fd = -1;
  int wake_fd = -1;
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::condition_variable cv;
  int active = 0;

  void serve(int fd) {
    std::string buf;
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    bool too_long = false;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      const auto left = opt.deadline_ms - std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
      if (left <= 0) break;
      long wait = left;
      if (!buf.empty()) {
        const auto quiet = opt.quiet_ms - std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        if (quiet <= 0) break;
        wait = std::min<long>(wait, quiet);
      }
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(wait));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;  // time-outs are judged at the top of the loop
      char chunk[128];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;  // the sender finished (or failed): settle what arrived
      buf.append(chunk, static_cast<std::size_t>(n));
      last = std::chrono::steady_clock::now();
      if (buf.size() > kMaxMessage) {
        too_long = true;
        break;
      }
    }
    std::string answer;
    if (too_long) {
      spdlog::warn("coin: refused a message longer than {} bytes", kMaxMessage);
      answer = "REFUSED message too long\n";
    } else if (buf.empty()) {
      answer = "REFUSED empty message\n";
    } else {
      answer = handle_message(game, buf);
    }
    send_all(fd, answer);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
};

CoinService::CoinService(rules::Game& game, CoinOptions options) : impl_(std::make_unique<Impl>(game, std::move(options))) {}

CoinService::~CoinService() {
  stop();
  if (impl_->listen_fd >= 0) ::close(impl_->listen_fd);
  if (impl_->wake_fd >= 0) ::close(impl_->wake_fd);
}

int CoinService::bind() {
  auto& o = impl_->opt;
  const bool v6 = o.host.find(':') != std::string::npos;
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("coin socket: ") + std::strerror(errno));
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_storage ss{};
  socklen_t len;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(o.port));
    if (::inet_pton(AF_INET6, o.host.c_str(), &a->sin6_addr) != 1) {
      ::close(fd);
      throw std::runtime_error("coin: bad listen address " + o.host);
    }
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(o.port));
    std::string host = o.host == "localhost" ? "127.0.0.1" : o.host;
    if (::inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) {
      ::close(fd);
      throw std::runtime_error("coin: bad listen address " + o.host);
    }
    len = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 128) != 0) {
    std::string err = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot bind coin service on " + o.host + ":" + std::to_string(o.port) + ": " + err);
  }
  len = sizeof ss;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  impl_->listen_fd = fd;
  impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC);
  return ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

void CoinService::run() {
  Impl& s = *impl_;
  while (!s.stopping) {
    pollfd p[2] = {{s.listen_fd, POLLIN, 0}, {s.wake_fd, POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents) break;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: back off instead of spinning on a listener that stays readable.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    {
      std::lock_guard lk(s.mu);
      if (s.active >= s.opt.max_connections) {
        send_all(fd, "REFUSED busy, try again\n");
        ::close(fd);
        continue;
      }
      ++s.active;
    }
    try {
      std::thread([&s, fd] {
        s.serve(fd);
        std::lock_guard lk(s.mu);
        --s.active;
        s.cv.notify_all();
      }).detach();
    } catch (const std::system_error& e) {
      spdlog::warn("coin: no thread for a connection: {}", e.what());
      ::close(fd);
      std::lock_guard lk(s.mu);
      --s.active;
    }
  }
  // Connections already accepted are answered before run() returns.
  std::unique_lock lk(s.mu);
  s.cv.wait(lk, [&] { return s.active == 0; });
}

void CoinService::stop() {
  if (!impl_ || impl_->wake_fd < 0 || impl_->stopping.exchange(true)) return;
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(impl_->wake_fd, &one, sizeof one);
}

}  // namespace brawl::coin
