// The HTTP front of the game server: event-driven connections, a bounded request pool, an access log.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/api/api.h"
#include "server/web/page.h"

namespace brawl::web {

class MetricsText;

// A service's connections, as the metrics show them.
struct ConnectionCounts {
  long long open = 0, refused = 0, gave_way = 0;
};

struct HttpOptions {
  std::string host = "127.0.0.1";
  int port = 3000;   // 0 picks a free port
  int threads = 64;  // event loops, one thread each; connections cost no thread
  // Handlers run off the loops, so a request waiting on the database never stops the reads and writes of the
  // others: writes (the endpoints that change a player's data or open a battle) on at most half of `workers`
  // threads, everything else on `workers` of its own; sign-up and login on the password pool.
  int workers = 16;
  // A request not begun within this is answered 503 with Retry-After and never run; one begun is answered with
  // its result.
  int request_deadline_ms = 10000;
  bool access_log = true;
  int max_connections = 10000;    // open connections in all; past it the oldest idle one is closed
  int max_per_address = 256;      // open connections of one client address, the same way
  int header_timeout_ms = 10000;  // a request's headers must arrive within this
  int body_timeout_ms = 10000;    // and its body within this after them
  int idle_timeout_ms = 5000;     // a keep-alive connection waiting for its next request
  std::size_t max_header_bytes = 8192;
  std::size_t max_body_bytes = 64 * 1024;
  // After a connection's last answer (Connection: close, or a refusal that ends it) the sending side is shut and
  // what the client still sends is read and dropped, so the answer is never cut by a reset: for this long at most
  // and this many bytes at most. Meanwhile the connection is the first to give way at a cap.
  int linger_ms = 1000;
  std::size_t linger_bytes = 64 * 1024;
  // Out of descriptors (EMFILE, ENFILE): accepting pauses this long at first, doubling up to the longest, and
  // the oldest idle connections are closed; the condition is logged once per `descriptor_log_ms`.
  int accept_backoff_ms = 10;
  int accept_backoff_max_ms = 1000;
  int descriptor_log_ms = 5000;
  // Proxies (addresses or networks) whose X-Forwarded-For gives a request's client address; from any other peer
  // the header is ignored. The connection caps count the peer itself.
  std::vector<std::string> trusted_proxies{};
  // GET /healthz answers 200 "ok" while the process serves. GET /readyz runs `ready` (off the loops): "" is
  // ready (200 "ready"), anything else the reason it is not (503). Neither is in the access log unless
  // `log_health_checks`.
  std::function<std::string()> ready{};
  bool log_health_checks = false;
  // GET /metrics answers the clients (addresses or networks) listed here, 403 to the rest. The connections of the
  // other services (by service name) join the front's own; `more_metrics` appends families of their own.
  std::vector<std::string> metrics_from{"127.0.0.0/8", "::1"};
  std::function<std::vector<std::pair<std::string, ConnectionCounts>>()> service_connections{};
  std::function<void(MetricsText&)> more_metrics{};
  // The status page (is_page_path), when set; without it those paths are the API's (404).
  PageHandler pages{};
};

class HttpServer {
 public:
  HttpServer(api::Api& api, HttpOptions options);
  ~HttpServer();
  // Binds and listens; returns the bound port. Throws when the port cannot be had.
  int bind();
  // Serves until stop(); requests in flight finish first.
  void run();
  void stop();
  ConnectionCounts connections() const;

  struct Impl;  // opaque: the connections of http_server.cpp reach it

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace brawl::web
