// Adapts cpp-httplib requests to the Api, and logs one line per request without its body.
#include "server/web/http_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace brawl::web {

struct HttpServer::Impl {
  Impl(api::Api& a, HttpOptions o) : api(a), opt(std::move(o)) {}
  api::Api& api;
  HttpOptions opt;
  httplib::Server svr;
  std::atomic<int> listen_fd{-1};
  std::mutex mu;
  bool stop_requested = false, run_entered = false;
  std::atomic<bool> run_left{false};
};

HttpServer::HttpServer(api::Api& api, HttpOptions options) : impl_(std::make_unique<Impl>(api, std::move(options))) {
  auto& s = impl_->svr;
  const int threads = impl_->opt.threads < 1 ? 1 : impl_->opt.threads;
  s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  s.set_tcp_nodelay(true);
  s.set_keep_alive_max_count(100000);
  s.set_keep_alive_timeout(5);
  s.set_read_timeout(10, 0);
  s.set_write_timeout(10, 0);
  s.set_payload_max_length(64 * 1024);
  Impl* impl = impl_.get();
  // Replacing the socket options drops httplib's own SO_REUSEADDR, so set it here.
  s.set_socket_options([impl](socket_t fd) {
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    impl->listen_fd = fd;
  });
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
    const auto t0 = std::chrono::steady_clock::now();
    api::Request r;
    r.method = req.method;
    r.path = req.path;
    r.params.insert(req.params.begin(), req.params.end());
    r.cookie = req.get_header_value("Cookie");
    api::Response out = impl->api.handle(r);
    res.status = out.status;
    if (!out.set_cookie.empty()) res.set_header("Set-Cookie", out.set_cookie);
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(out.body), "application/json; charset=utf-8");
    if (impl->opt.access_log) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      // Bodies carry passwords, so only the request line's path and the outcome are logged.
      spdlog::info("access method={} path={} status={} bytes={} ms={:.2f} remote={}", req.method, req.path,
                   res.status, res.body.size(), ms, req.remote_addr);
    }
  };
  s.Get(R"(/players/.*)", handler);
  s.Post(R"(/players/.*)", handler);
  s.Get(R"(/ads/.*)", handler);  // the house ads of the desktop ads provider
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content(R"({"error":"no such endpoint"})", "application/json; charset=utf-8");
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content(R"({"error":"internal error"})", "application/json; charset=utf-8");
  });
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::bind() {
  auto& s = impl_->svr;
  int port = impl_->opt.port;
  if (port == 0) {
    port = s.bind_to_any_port(impl_->opt.host);
    if (port < 0) throw std::runtime_error("cannot bind HTTP on " + impl_->opt.host);
  } else if (!s.bind_to_port(impl_->opt.host, port)) {
    throw std::runtime_error("cannot bind HTTP on " + impl_->opt.host + ":" + std::to_string(port));
  }
  // Debian's build listens with a backlog of 5; bursts of new connections would lose SYNs.
  if (int fd = impl_->listen_fd; fd >= 0) ::listen(fd, 1024);
  return port;
}

void HttpServer::run() {
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->stop_requested) return;
    impl_->run_entered = true;
  }
  impl_->svr.listen_after_bind();
  impl_->run_left = true;
}

void HttpServer::stop() {
  if (!impl_) return;
  {
    std::lock_guard lk(impl_->mu);
    impl_->stop_requested = true;
    if (!impl_->run_entered) return;  // run() will not start serving
  }
  // run() is between its check and httplib's loop: wait until there is a loop to end.
  while (!impl_->svr.is_running() && !impl_->run_left) std::this_thread::yield();
  impl_->svr.stop();
}

}  // namespace brawl::web
