// Boost.Beast connections on a bounded set of event loops, one thread each: a connection that waits (idle, slow
// headers, slow body) holds only its socket and a timer. The handlers run on bounded pools off the loops (writes,
// reads, password work), so a handler that waits on the database never stops another connection's reads and
// writes. One acceptor hands the connections to the loops in turn.
#include "server/web/http_server.h"

#include "server/web/connection_table.h"
#include "server/web/form_fields.h"
#include "server/web/forwarded.h"
#include "server/web/metrics.h"

#include "protocol/endpoints.h"
#include "protocol/refusal.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace brawl::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

// A request the parser could not frame (a bad Content-Length, Content-Length beside Transfer-Encoding, a byte
// that has no place in a header): answered 400 before the close. A client that went away or a time-out is not.
bool malformed(const beast::error_code& ec) {
  static const auto& http_errors = beast::error_code(http::error::bad_field).category();
  return ec.category() == http_errors && ec != http::error::end_of_stream && ec != http::error::partial_message &&
         ec != http::error::stale_parser && ec != http::error::short_read;
}

// Every Content-Encoding header, and every coding listed in one, must be identity.
bool identity_coded(const http::request_parser<http::string_body>::value_type& req) {
  for (auto [it, end] = req.equal_range(http::field::content_encoding); it != end; ++it)
    for (auto coding : http::token_list{it->value()})
      if (!beast::iequals(coding, "identity")) return false;
  return true;
}

bool iequals_prefix(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(s[k])) != prefix[k]) return false;
  return true;
}

}  // namespace

class Connection;

// One event loop and the thread that runs it; its connections are touched by that thread alone.
struct Loop {
  asio::io_context ioc{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(ioc);
  // A timer makes the loop's reactor (its epoll, eventfd and timerfd) now, at start: made lazily by the first
  // connection handed to it, it could meet a process out of descriptors and throw in the acceptor.
  asio::steady_timer reactor{ioc};
  std::thread thread;
};

struct HttpServer::Impl {
  Impl(api::Api& a, HttpOptions o)
      : api(a),
        opt(std::move(o)),
        // A quarter of the cores at most hash passwords, so a flood of logins leaves the rest to everyone else.
        slow_pool(static_cast<std::size_t>(std::clamp(std::thread::hardware_concurrency() / 4, 1u, 8u))),
        read_pool(static_cast<std::size_t>(std::max(1, opt.workers))),
        write_pool(static_cast<std::size_t>(std::max(1, opt.workers / 2))),
        trusted(opt.trusted_proxies),
        metrics_from(opt.metrics_from),
        acceptor(accept_ioc) {
    for (int k = 0; k < std::max(1, opt.threads); ++k) loops.push_back(std::make_unique<Loop>());
  }

  void accept();
  void on_accept(tcp::socket sock);
  void write_metrics(MetricsText& out);
  void out_of_descriptors(const beast::error_code& ec);

  api::Api& api;
  HttpOptions opt;
  asio::thread_pool slow_pool;   // password hashing (sign-up, login), so a flood of them leaves the loops free
  asio::thread_pool read_pool;   // the other handlers that only read
  asio::thread_pool write_pool;  // handlers that write, which may wait on the database's locks
  TrustedProxies trusted;
  TrustedProxies metrics_from;  // the clients GET /metrics answers
  RequestStats stats;
  // Before the loops: a connection still queued in a loop at its end is counted out of the table as it goes.
  ConnectionTable<Connection> connections{opt.max_connections, opt.max_per_address};
  std::vector<std::unique_ptr<Loop>> loops;
  std::size_t next_loop = 0;       // the acceptor's turn (its thread only)
  asio::io_context accept_ioc{1};  // the acceptor, refusals at the caps and the stop
  tcp::acceptor acceptor;
  asio::steady_timer accept_pause{accept_ioc};  // the back-off while descriptors run out
  int backoff_ms = 0;                           // 0: accepting normally
  Clock::time_point last_descriptor_log{};
  long long failed_accepts = 0;
  std::mutex run_mu;
  bool stop_requested = false, bound = false;
  bool stopping = false;  // the acceptor's thread only: set when the stop closes the acceptor
};

// At a stop, how long a connection waiting for a request is given for one already sent.
constexpr int kStopGraceMs = 200;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer::Impl& s, tcp::socket sock, std::string address)
      : s_(s), sock_(std::move(sock)), timer_(sock_.get_executor()), address_(std::move(address)) {}

  const std::string& address() const { return address_; }
  // Since when it waits for a request's headers (steady clock ticks), -1 while it serves one.
  long long idle_since() const { return idle_since_.load(std::memory_order_relaxed); }

  void start() { read_header(); }
  tcp::socket::executor_type executor() { return sock_.get_executor(); }

  // From any thread, at a stop: a request that has arrived (being served, read in part or waiting in the socket)
  // is answered, and so is every request behind it already there; the connection closes after the last of them.
  // A connection waiting for a request is given a short grace for what is already on its way to arrive (the
  // loop may not have seen it yet), then closed.
  void stop_serving() {
    asio::post(sock_.get_executor(), [self = shared_from_this()] {
      self->last_ = true;
      if (!self->busy_ && self->idle_since() > 0) self->arm(kStopGraceMs);
    });
  }

  // From any thread: ends the connection unless it is answering a request (that one ends after its answer).
  void shut(bool only_if_waiting) {
    asio::post(sock_.get_executor(), [self = shared_from_this(), only_if_waiting] {
      if (only_if_waiting && self->busy_) {
        self->last_ = true;
        return;
      }
      self->close();
    });
  }

  ~Connection() { s_.connections.Forget(this); }

 private:
  void arm(int ms) {
    timer_.expires_after(std::chrono::milliseconds(ms));
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->close();
    });
  }

  void close() {
    beast::error_code ec;
    timer_.cancel();
    sock_.shutdown(tcp::socket::shutdown_both, ec);
    sock_.close(ec);
  }

  // Until its headers are in, a connection is idle: it may be closed to make room (the oldest idle first).
  void read_header() {
    idle_since_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    remote_.clear();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(s_.opt.max_header_bytes));
    parser_->body_limit(s_.opt.max_body_bytes);
    arm(served_ > 0 && buf_.size() == 0 ? s_.opt.idle_timeout_ms : s_.opt.header_timeout_ms);
    http::async_read_header(sock_, buf_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->idle_since_.store(-1, std::memory_order_relaxed);
      self->on_header(ec);
    });
  }

  void on_header(beast::error_code ec) {
    t0_ = Clock::now();
    if (ec == http::error::header_limit)
      return refuse(431, "request headers larger than " + std::to_string(s_.opt.max_header_bytes) + " bytes");
    if (ec == http::error::body_limit) return refuse(413, body_too_large());
    if (malformed(ec)) return refuse(400, "malformed request");
    if (ec) return close();  // closed or timed out
    busy_ = true;            // a request has begun: a stop lets it finish
    auto& req = parser_->get();
    if (!identity_coded(req)) return refuse(415, "compressed request bodies are not accepted");
    if (req.method() != http::verb::get && req.method() != http::verb::post) {
      const std::string_view target = sv(req.target());
      if (const char* allow = api::Api::method_of(std::string(target.substr(0, target.find('?')))))
        return refuse(405, "method not allowed", std::string("Allow: ") + allow + "\r\n");
    }
    if (parser_->is_done()) return dispatch();
    arm(s_.opt.body_timeout_ms);
    if (auto ex = req.find(http::field::expect); ex != req.end() && beast::iequals(ex->value(), "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(sock_, asio::buffer(kContinue), [self = shared_from_this()](beast::error_code e, std::size_t) {
        if (e) return self->close();
        self->read_body();
      });
      return;
    }
    read_body();
  }

  void read_body() {
    http::async_read(sock_, buf_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit) return self->refuse(413, self->body_too_large());
      if (malformed(ec)) return self->refuse(400, "malformed request");
      if (ec) return self->close();
      self->dispatch();
    });
  }

  std::string body_too_large() const {
    return "request body larger than " + std::to_string(s_.opt.max_body_bytes) + " bytes";
  }

  // Handlers run on a pool (password work, writes, reads), their answers written back on this connection's loop.
  void dispatch() {
    timer_.cancel();
    busy_ = true;
    auto& req = parser_->get();
    api::Request r;
    r.method = std::string(req.method_string());
    std::string_view target = sv(req.target());
    auto q = target.find('?');
    r.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) parse_fields(target.substr(q + 1), r.params);
    if (auto ct = req.find(http::field::content_type);
        ct != req.end() && iequals_prefix(sv(ct->value()), "application/x-www-form-urlencoded"))
      parse_fields(req.body(), r.params);
    else
      r.body = std::move(req.body());
    if (auto ck = req.find(http::field::cookie); ck != req.end()) r.cookie = std::string(ck->value());
    if (s_.trusted.empty()) {
      r.remote = address_;
    } else {
      std::string forwarded;
      for (auto [it, end] = req.equal_range("X-Forwarded-For"); it != end; ++it)
        forwarded.append(forwarded.empty() ? "" : ",").append(sv(it->value()));
      r.remote = s_.trusted.client(address_, forwarded);
    }
    remote_ = r.remote;
    r.from_operator = s_.metrics_from.contains(r.remote);
    keep_alive_ = req.keep_alive();
    version_ = req.version();
    head_only_ = req.method() == http::verb::head;
    if (serve_own(r)) return;
    asio::thread_pool& pool = api::Api::hashes_password(r.path) ? s_.slow_pool
                              : writes(r.path)                  ? s_.write_pool
                                                                : s_.read_pool;
    // Queued (0), begun (1) or past its deadline unbegun (2): whichever comes first, the handler or the deadline,
    // answers.
    auto state = std::make_shared<std::atomic<int>>(0);
    timer_.expires_after(std::chrono::milliseconds(s_.opt.request_deadline_ms));
    timer_.async_wait([self = shared_from_this(), state, method = r.method, path = r.path](beast::error_code ec) {
      int queued = 0;
      if (ec || !state->compare_exchange_strong(queued, 2)) return;
      self->answer(503, protocol::WriteRefusal("server busy, try again"), {}, method, path, 1);
    });
    asio::post(pool, [self = shared_from_this(), state, r = std::move(r),
                      work = asio::make_work_guard(sock_.get_executor())]() mutable {
      int queued = 0;
      if (!state->compare_exchange_strong(queued, 1)) return;
      api::Response out = self->s_.api.handle(r);
      asio::post(self->sock_.get_executor(),
                 [self, out = std::move(out), method = std::move(r.method), path = std::move(r.path)]() mutable {
                   self->timer_.cancel();
                   self->answer(out.status, std::move(out.body), out.set_cookie, method, path, out.retry_after_s);
                 });
    });
  }

  // The front's own endpoints: health, readiness and metrics. False for any other path.
  bool serve_own(api::Request& r) {
    const bool get = r.method == "GET" || head_only_;
    if (s_.opt.pages && is_page_path(r.path)) {
      if (!get)
        answer(405, protocol::WriteRefusal("method not allowed"), {}, r.method, r.path, 0, "Allow: GET, HEAD\r\n");
      else
        serve_page(r);
      return true;
    }
    if (r.path == "/healthz") {
      if (!get) return false;
      content_type_ = kText;
      answer(200, "ok\n", {}, r.method, r.path);
      return true;
    }
    if (r.path != "/readyz" && r.path != "/metrics") return false;
    if (!get) return false;
    if (r.path == "/metrics" && !s_.metrics_from.contains(r.remote)) {
      answer(403, protocol::WriteRefusal("metrics are not served to this address"), {}, r.method, r.path);
      return true;
    }
    // Both may wait (on the database, on the other services), so they run on the read pool.
    asio::post(s_.read_pool, [self = shared_from_this(), method = r.method, path = r.path,
                              work = asio::make_work_guard(sock_.get_executor())] {
      int status = 200;
      std::string body;
      std::string_view type = kText;
      try {
        if (path == "/readyz") {
          const std::string why = self->s_.opt.ready ? self->s_.opt.ready() : std::string();
          status = why.empty() ? 200 : 503;
          body = why.empty() ? "ready\n" : "not ready: " + why + "\n";
        } else {
          MetricsText out;
          self->s_.write_metrics(out);
          body = std::move(out.text());
          type = kMetrics;
        }
      } catch (const std::exception& e) {
        status = 503;
        body = std::string("not ready: ") + e.what() + "\n";
      }
      asio::post(self->sock_.get_executor(), [self, status, type, body = std::move(body), method, path]() mutable {
        self->content_type_ = type;
        self->answer(status, std::move(body), {}, method, path);
      });
    });
    return true;
  }

  // The status page's files and its list of battles, on the read pool (the list is read from the database).
  void serve_page(const api::Request& r) {
    PageRequest page{r.path, std::string(sv(parser_->get()[http::field::if_none_match]))};
    asio::post(s_.read_pool, [self = shared_from_this(), page = std::move(page), method = r.method,
                              work = asio::make_work_guard(sock_.get_executor())] {
      PageAnswer a;
      try {
        a = self->s_.opt.pages(page);
      } catch (const std::exception& e) {
        spdlog::warn("page {} failed: {}", page.path, e.what());
        a.status = 503;
        a.body = "the page cannot be served now\n";
      }
      asio::post(self->sock_.get_executor(), [self, a = std::move(a), method, path = page.path]() mutable {
        self->content_type_ = a.content_type;
        self->cache_control_ = a.cache_control;
        self->answer(a.status, std::move(a.body), {}, method, path, 0, a.headers);
      });
    });
  }

  // The endpoints whose handlers write: a player's squad, upgrades and results, and the battles a served
  // opponent opens.
  static bool writes(const std::string& path) {
    if (path.rfind("/players/card/submit", 0) == 0) return true;
    if (path == protocol::kReplayUpload.path || path.ends_with("/verdict")) return true;
    for (const protocol::Endpoint* e : protocol::kEndpoints)
      if (path == e->path) return e->needsSession || e == &protocol::kMusuhData || e == &protocol::kRandomAttack;
    return false;
  }

  // The connection ends after a refusal: what is left of the request is never read as a next one.
  void refuse(int status, const std::string& why, const std::string& extra_headers = {}) {
    keep_alive_ = false;
    busy_ = true;
    std::string path, method;
    if (parser_ && parser_->is_header_done()) {
      method = std::string(parser_->get().method_string());
      path = std::string(parser_->get().target().substr(0, parser_->get().target().find('?')));
      version_ = parser_->get().version();
      head_only_ = parser_->get().method() == http::verb::head;
    }
    answer(status, protocol::WriteRefusal(why), {}, method, path, 0, extra_headers);
  }

  // Bytes of a next request already here: in the read buffer or in the socket.
  bool more_sent() {
    beast::error_code ec;
    return buf_.size() > 0 || sock_.available(ec) > 0;
  }

  void answer(int status, std::string body, const std::string& cookie, const std::string& method,
              const std::string& path, int retry_after_s = 0, const std::string& extra_headers = {}) {
    // After a stop, requests already sent behind this one are still answered.
    const bool again = keep_alive_ && (!last_ || more_sent());
    // The head is written by hand into a buffer the connection keeps: no header container per answer.
    head_.clear();
    head_ += version_ == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    head_ += std::to_string(status);
    head_ += ' ';
    head_ += sv(http::obsolete_reason(static_cast<http::status>(status)));
    head_ += "\r\nContent-Type: ";
    head_ += content_type_;
    head_ += "\r\nCache-Control: ";
    head_ += cache_control_;
    head_ += "\r\n";
    content_type_ = kJson;
    cache_control_ = kNoStore;
    if (!cookie.empty()) head_.append("Set-Cookie: ").append(cookie).append("\r\n");
    if (retry_after_s > 0) head_.append("Retry-After: ").append(std::to_string(retry_after_s)).append("\r\n");
    head_ += extra_headers;
    // A 304 has no body, and a length would be taken for the stored copy's.
    if (status != 304) head_.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    if (!again && version_ != 10) head_ += "Connection: close\r\n";
    if (again && version_ == 10) head_ += "Connection: keep-alive\r\n";
    head_ += "\r\n";
    body_ = std::move(body);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0_).count();
    // Only the served endpoints have a label of their own, so a scan of paths cannot grow the metrics.
    const bool own = path == "/healthz" || path == "/readyz" || path == "/metrics";
    s_.stats.record(own || api::Api::method_of(path) ? path : std::string("other"), status, ms / 1000.0);
    if (s_.opt.access_log && (s_.opt.log_health_checks || (path != "/healthz" && path != "/readyz"))) {
      // Bodies carry passwords, so only the request line's path and the outcome are logged.
      spdlog::info("access method={} path={} status={} bytes={} ms={:.2f} remote={}", method, path, status,
                   body_.size(), ms, remote_.empty() ? address_ : remote_);
    }
    arm(s_.opt.body_timeout_ms);
    // A HEAD is answered with the head alone.
    const std::array<asio::const_buffer, 2> out{asio::buffer(head_),
                                                asio::buffer(body_.data(), head_only_ ? 0 : body_.size())};
    asio::async_write(sock_, out, [self = shared_from_this(), again](beast::error_code ec, std::size_t) {
      self->busy_ = false;
      ++self->served_;
      if (ec || !again) return self->linger();
      self->read_header();
    });
  }

  // After the last answer: the sending side is shut (so the answer is never cut by a reset) and what the client
  // still sends is read and dropped until it closes, within one deadline and a byte bound, then the connection is
  // closed. Lingering, it has nothing more to do: it is the first to give way at a cap.
  void linger() {
    idle_since_.store(0, std::memory_order_relaxed);
    beast::error_code e;
    sock_.shutdown(tcp::socket::shutdown_send, e);
    arm(s_.opt.linger_ms);
    drain();
  }

  void drain() {
    sock_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->lingered_ += n;
      if (ec || self->lingered_ > self->s_.opt.linger_bytes) return self->close();
      self->drain();
    });
  }

  static constexpr std::string_view kJson = "application/json; charset=utf-8";
  static constexpr std::string_view kText = "text/plain; charset=utf-8";
  static constexpr std::string_view kMetrics = "text/plain; version=0.0.4; charset=utf-8";
  static constexpr std::string_view kNoStore = "no-store";

  HttpServer::Impl& s_;
  std::string_view content_type_ = kJson;      // of the next answer
  std::string_view cache_control_ = kNoStore;  // of the next answer
  tcp::socket sock_;
  asio::steady_timer timer_;
  std::string address_;
  beast::flat_buffer buf_{16 * 1024};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string head_, body_;  // the answer being written
  std::string remote_;       // the client address of the request being answered (a proxy's client)
  char scratch_[512];
  Clock::time_point t0_;
  unsigned version_ = 11;
  bool keep_alive_ = true, busy_ = false, last_ = false, head_only_ = false;
  std::size_t served_ = 0, lingered_ = 0;
  std::atomic<long long> idle_since_{-1};
};

void HttpServer::Impl::accept() {
  // The new socket belongs to the next loop; the accept itself runs here, so a busy loop never delays one.
  auto& loop = *loops[next_loop];
  next_loop = (next_loop + 1) % loops.size();
  acceptor.async_accept(loop.ioc, [this](beast::error_code ec, tcp::socket sock) {
    if (ec == asio::error::operation_aborted) return;
    // Accepted before a stop closed the acceptor: served like the rest of the listen queue.
    if (!acceptor.is_open()) {
      if (!ec) on_accept(std::move(sock));
      return;
    }
    if (ec == asio::error::no_descriptors || ec == beast::errc::too_many_files_open_in_system ||
        ec == asio::error::no_buffer_space || ec == asio::error::no_memory)
      return out_of_descriptors(ec);
    if (!ec) {
      backoff_ms = 0;
      on_accept(std::move(sock));
    }
    accept();
  });
}

// The connection stays in the listen queue: accepting pauses (a retry at once would spin), the oldest idle
// connections are closed to free descriptors, and the condition is logged once per interval.
void HttpServer::Impl::out_of_descriptors(const beast::error_code& ec) {
  ++failed_accepts;
  const auto now = Clock::now();
  if (failed_accepts == 1 || now - last_descriptor_log >= std::chrono::milliseconds(opt.descriptor_log_ms)) {
    spdlog::warn(
        "http: accept failed: {} ({} open connections, {} failed accepts so far); pausing accepts and "
        "closing the oldest idle connections",
        ec.message(), connections.size(), failed_accepts);
    last_descriptor_log = now;
  }
  backoff_ms =
      backoff_ms == 0 ? std::max(1, opt.accept_backoff_ms) : std::min(backoff_ms * 2, opt.accept_backoff_max_ms);
  // A few of the oldest idle connections: each freed descriptor lets one newcomer in.
  const std::size_t shed = std::max<std::size_t>(4, connections.size() / 64);
  for (auto& c : connections.Lowest(shed, [](Connection& x) { return x.idle_since(); })) c->shut(true);
  accept_pause.expires_after(std::chrono::milliseconds(backoff_ms));
  accept_pause.async_wait([this](beast::error_code e) {
    if (!e && acceptor.is_open()) accept();
  });
}

void HttpServer::Impl::on_accept(tcp::socket sock) {
  beast::error_code ec;
  auto ep = sock.remote_endpoint(ec);
  if (ec) return;
  std::string address = ep.address().to_string();
  // Past a cap, the oldest idle connection (of this address for the per-address cap) is closed for the newcomer;
  // it is counted out when its close completes.
  if (!connections.MakeRoom(
          address, [](Connection& c) { return c.idle_since(); }, [](Connection& c) { c.shut(true); })) {
    // Nothing idle to give way: a short refusal, written without waiting, and the connection is closed.
    static const std::string kBusy = [] {
      const std::string body = protocol::WriteRefusal("too many open connections");
      return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }();
    sock.non_blocking(true, ec);
    asio::write(sock, asio::buffer(kBusy), ec);
    sock.shutdown(tcp::socket::shutdown_both, ec);
    return;
  }
  sock.set_option(tcp::no_delay(true), ec);
  auto c = std::make_shared<Connection>(*this, std::move(sock), std::move(address));
  connections.Enlist(c);
  asio::post(c->executor(), [c] { c->start(); });
  if (stopping) c->stop_serving();
}

void HttpServer::Impl::write_metrics(MetricsText& out) {
  stats.write(out);
  std::vector<std::pair<std::string, ConnectionCounts>> services{
      {"http", {static_cast<long long>(connections.size()), connections.refused(), connections.gave_way()}}};
  if (opt.service_connections)
    for (auto& s : opt.service_connections()) services.push_back(std::move(s));
  const auto each = [&](std::string_view name, auto field) {
    for (const auto& [service, c] : services)
      out.sample(name, MetricsText::label("service", service), static_cast<double>(field(c)));
  };
  out.family("brawl_open_connections", "gauge", "Open connections, by service.");
  each("brawl_open_connections", [](const ConnectionCounts& c) { return c.open; });
  out.family("brawl_connections_refused_total", "counter",
             "Connections refused at a connection cap (nothing could give way), by service.");
  each("brawl_connections_refused_total", [](const ConnectionCounts& c) { return c.refused; });
  out.family("brawl_connections_closed_at_cap_total", "counter",
             "Connections closed at a connection cap to let a newcomer in, by service.");
  each("brawl_connections_closed_at_cap_total", [](const ConnectionCounts& c) { return c.gave_way; });
  if (opt.more_metrics) opt.more_metrics(out);
}

ConnectionCounts HttpServer::connections() const {
  return {static_cast<long long>(impl_->connections.size()), impl_->connections.refused(),
          impl_->connections.gave_way()};
}

HttpServer::HttpServer(api::Api& api, HttpOptions options) : impl_(std::make_unique<Impl>(api, std::move(options))) {}

HttpServer::~HttpServer() {
  stop();
  for (auto& l : impl_->loops)
    if (l->thread.joinable()) l->thread.join();
  impl_->slow_pool.join();
  impl_->read_pool.join();
  impl_->write_pool.join();
}

int HttpServer::bind() {
  auto& a = impl_->acceptor;
  const std::string& host = impl_->opt.host;
  beast::error_code ec;
  auto addr = asio::ip::make_address(host, ec);
  if (ec) throw std::runtime_error("cannot bind HTTP on " + host + ": not an IP address");
  tcp::endpoint ep(addr, static_cast<unsigned short>(impl_->opt.port));
  a.open(ep.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(1024, ec);
  if (ec)
    throw std::runtime_error("cannot bind HTTP on " + host + ":" + std::to_string(impl_->opt.port) + ": " +
                             ec.message());
  impl_->bound = true;
  return a.local_endpoint().port();
}

void HttpServer::run() {
  {
    std::lock_guard lk(impl_->run_mu);
    if (impl_->stop_requested || !impl_->bound) return;
    impl_->accept();
    for (auto& l : impl_->loops) l->thread = std::thread([&ioc = l->ioc] { ioc.run(); });
  }
  // The acceptor's loop ends with the stop; each connection loop once its last connection is gone.
  impl_->accept_ioc.run();
  for (auto& l : impl_->loops) l->thread.join();
}

void HttpServer::stop() {
  if (!impl_) return;
  {
    std::lock_guard lk(impl_->run_mu);
    if (impl_->stop_requested) return;
    impl_->stop_requested = true;
  }
  Impl* s = impl_.get();
  // No new connections: those the kernel has completed already are taken first (their requests may be in), then
  // every request that has arrived is answered and the connections with nothing sent close now; run() returns when
  // all are gone.
  asio::post(s->accept_ioc, [s] {
    beast::error_code ec;
    s->acceptor.non_blocking(true, ec);
    for (;;) {
      auto& loop = *s->loops[s->next_loop];
      tcp::socket sock(loop.ioc);
      s->acceptor.accept(sock, ec);
      if (ec) break;
      s->next_loop = (s->next_loop + 1) % s->loops.size();
      s->on_accept(std::move(sock));
    }
    s->stopping = true;
    s->acceptor.close(ec);
    s->accept_pause.cancel();
    for (auto& c : s->connections.Open()) c->stop_serving();
    for (auto& l : s->loops) l->guard.reset();
  });
}

}  // namespace brawl::web
