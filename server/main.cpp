// brawl-server: the game server (HTTP), the coin service and the lobby room service (TCP) from one configuration.
#include <CLI/CLI.hpp>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <spdlog/async.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "server/api/api.h"
#include "server/coin/coin_service.h"
#include "server/rooms/room_service.h"
#include "server/rules/game.h"
#include "server/status/status_page.h"
#include "server/store/store.h"
#include "server/web/http_server.h"
#include "server/web/metrics.h"

namespace {

// A log message as the characters of a JSON string.
class JsonMessage : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string_view text(msg.payload.data(), msg.payload.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
      const char c = text[k];
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        dest.push_back('\\');
        dest.push_back(c);
      } else if (c == '\n') {
        dest.append(std::string_view("\\n"));
      } else if (u < 0x20) {
        const char esc[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 15]};
        dest.append(esc, esc + sizeof esc);
      } else if (u < 0x80) {
        dest.push_back(c);
      } else if (const std::size_t n = utf8_length(text.substr(k)); n > 0) {
        dest.append(text.data() + k, text.data() + k + n);
        k += n - 1;
      } else {
        dest.append(std::string_view("\\ufffd"));  // a byte of no UTF-8 character (a raw request path may carry one)
      }
    }
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<JsonMessage>(); }

 private:
  // The bytes of the well-formed UTF-8 character `s` begins with, 0 when it begins with none.
  static std::size_t utf8_length(std::string_view s) {
    const auto b = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    const unsigned c = b(0);
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0) return 0;
    // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
    const unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
      if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    return n;
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace brawl;
  // Blocked before any thread starts (the log's too), so only sigwait below ever takes them.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGTERM);
  sigaddset(&sigs, SIGINT);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

  CLI::App app{"brawl-server: the brawl game server (HTTP), coin service (TCP) and lobby room service (TCP)"};
  std::string listen = "127.0.0.1";
  int http_port = 3000, coin_port = 9999, room_port = 5055;
  std::string database = store::default_database_url();
  bool require_session = true, seed = true, access_log = true;
  int max_connections = 10000, max_per_address = 256;
  int coin_max_connections = 4096, coin_max_per_address = 64;
  int room_max_connections = 4096, room_max_per_address = 64, room_max_state_bytes = 1024, room_max_state_rate = 30;
  int room_max_queued_mb = 64;
  int header_timeout_ms = 10000, body_timeout_ms = 10000, idle_timeout_ms = 5000;
  int reward_cap = 20, http_threads = 64, db_pool = 16, session_ttl = 30 * 24 * 3600;
  std::string password_cost = "interactive", log_level = "info";
  int battle_ttl_min = 15, result_cap = 30, result_window_min = 10, shield_min = 10;

  app.add_option("--listen", listen, "Address to listen on (both services)")
      ->envname("BRAWL_LISTEN")
      ->capture_default_str();
  app.add_option("--http-port", http_port, "Game server HTTP port")
      ->envname("BRAWL_HTTP_PORT")
      ->capture_default_str()
      ->check(CLI::Range(1, 65535));
  app.add_option("--coin-port", coin_port, "Coin service TCP port")
      ->envname("BRAWL_COIN_PORT")
      ->capture_default_str()
      ->check(CLI::Range(1, 65535));
  app.add_option("--room-port", room_port, "Lobby room service TCP port")
      ->envname("BRAWL_ROOM_PORT")
      ->capture_default_str()
      ->check(CLI::Range(1, 65535));
  std::string room_advertise;
  app.add_option("--room-advertise", room_advertise,
                 "host:port other processes send room members to (default: --listen and --room-port)")
      ->envname("BRAWL_ROOM_ADVERTISE");
  app.add_option("--database", database, "sqlite:PATH or postgresql://USER@HOST:PORT/DB")
      ->envname("BRAWL_DATABASE")
      ->capture_default_str();
  app.add_flag("--require-session,!--no-require-session", require_session,
               "Writes for a player need that player's session cookie")
      ->envname("BRAWL_REQUIRE_SESSION")
      ->capture_default_str();
  app.add_option("--daily-reward-cap", reward_cap, "Coin-service rewards per player per UTC day")
      ->envname("BRAWL_DAILY_REWARD_CAP")
      ->capture_default_str()
      ->check(CLI::Range(0, 100000));
  app.add_flag("--seed,!--no-seed", seed, "Create the seeded defenders and schools on first start")
      ->envname("BRAWL_SEED")
      ->capture_default_str();
  app.add_option("--session-ttl", session_ttl, "Session lifetime in seconds")
      ->envname("BRAWL_SESSION_TTL")
      ->capture_default_str()
      ->check(CLI::Range(60, 365 * 24 * 3600));
  app.add_option("--battle-ttl", battle_ttl_min, "Minutes a served battle stays open for its result")
      ->envname("BRAWL_BATTLE_TTL")
      ->capture_default_str()
      ->check(CLI::Range(1, 24 * 60));
  app.add_option("--result-cap", result_cap, "Results per player within --result-window")
      ->envname("BRAWL_RESULT_CAP")
      ->capture_default_str()
      ->check(CLI::Range(1, 100000));
  app.add_option("--result-window", result_window_min, "Minutes over which --result-cap counts")
      ->envname("BRAWL_RESULT_WINDOW")
      ->capture_default_str()
      ->check(CLI::Range(1, 24 * 60));
  app.add_option("--shield", shield_min, "Minutes a player who lost a defence loses no more coins")
      ->envname("BRAWL_SHIELD")
      ->capture_default_str()
      ->check(CLI::Range(0, 24 * 60));
  int signup_limit = 20;
  app.add_option("--signup-limit", signup_limit, "Sign-ups per client address within 10 minutes")
      ->envname("BRAWL_SIGNUP_LIMIT")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000000));
  app.add_option("--max-connections", max_connections, "Open HTTP connections in all (the oldest idle one gives way)")
      ->envname("BRAWL_MAX_CONNECTIONS")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--max-connections-per-address", max_per_address, "Open HTTP connections of one client address")
      ->envname("BRAWL_MAX_CONNECTIONS_PER_ADDRESS")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--header-timeout-ms", header_timeout_ms,
                 "A request's headers must arrive within this (else the connection is closed)")
      ->envname("BRAWL_HEADER_TIMEOUT_MS")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600000));
  app.add_option("--body-timeout-ms", body_timeout_ms,
                 "A request's body must arrive within this after its headers, and an answer be taken within it")
      ->envname("BRAWL_BODY_TIMEOUT_MS")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600000));
  app.add_option("--idle-timeout-ms", idle_timeout_ms,
                 "After an answer on a keep-alive connection, the next request's headers must arrive within this")
      ->envname("BRAWL_IDLE_TIMEOUT_MS")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600000));
  app.add_option("--coin-max-connections", coin_max_connections,
                 "Open coin-service connections in all (the oldest one gives way)")
      ->envname("BRAWL_COIN_MAX_CONNECTIONS")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--coin-max-connections-per-address", coin_max_per_address,
                 "Open coin-service connections of one client address")
      ->envname("BRAWL_COIN_MAX_CONNECTIONS_PER_ADDRESS")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--room-max-connections", room_max_connections,
                 "Open room-service connections in all (the oldest not in a room gives way)")
      ->envname("BRAWL_ROOM_MAX_CONNECTIONS")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--room-max-connections-per-address", room_max_per_address,
                 "Open room-service connections of one client address")
      ->envname("BRAWL_ROOM_MAX_CONNECTIONS_PER_ADDRESS")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--room-max-state-bytes", room_max_state_bytes,
                 "Bytes of one member state (a larger one ends the connection)")
      ->envname("BRAWL_ROOM_MAX_STATE_BYTES")
      ->capture_default_str()
      ->check(CLI::Range(16, 16 * 1024 - 16));
  app.add_option("--room-max-state-rate", room_max_state_rate,
                 "Member states relayed a second per member (faster ones are kept as its latest only)")
      ->envname("BRAWL_ROOM_MAX_STATE_RATE")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000));
  app.add_option("--room-max-queued-mb", room_max_queued_mb,
                 "MiB queued for all room members together (past it the slowest reader is dropped)")
      ->envname("BRAWL_ROOM_MAX_QUEUED_MB")
      ->capture_default_str()
      ->check(CLI::Range(1, 65536));
  int http_workers = 0, request_deadline_ms = 10000;
  app.add_option("--http-workers", http_workers,
                 "Threads running the HTTP handlers off the event loops, writes on half of them (default: --db-pool)")
      ->envname("BRAWL_HTTP_WORKERS")
      ->check(CLI::Range(1, 4096));
  app.add_option("--request-deadline-ms", request_deadline_ms,
                 "A request not begun within this is answered 503 with Retry-After")
      ->envname("BRAWL_REQUEST_DEADLINE_MS")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600000));
  std::vector<std::string> trusted_proxies;
  app.add_option(
         "--trusted-proxy", trusted_proxies,
         "Proxy address or network (10.0.0.0/8) whose X-Forwarded-For names the client; repeat or separate with commas")
      ->envname("BRAWL_TRUSTED_PROXIES")
      ->delimiter(',');
  app.add_option("--http-threads", http_threads,
                 "HTTP event loops, one thread each (connections cost no thread; handlers run on --http-workers)")
      ->envname("BRAWL_HTTP_THREADS")
      ->capture_default_str()
      ->check(CLI::Range(1, 4096));
  app.add_option("--db-pool", db_pool, "Database connections per process")
      ->envname("BRAWL_DB_POOL")
      ->capture_default_str()
      ->check(CLI::Range(1, 1024));
  app.add_option("--password-cost", password_cost, "argon2id cost: interactive, moderate or minimum (tests only)")
      ->envname("BRAWL_PASSWORD_COST")
      ->capture_default_str()
      ->check(CLI::IsMember({"interactive", "moderate", "minimum"}));
  app.add_flag("--access-log,!--no-access-log", access_log, "One log line per HTTP request")
      ->envname("BRAWL_ACCESS_LOG")
      ->capture_default_str();
  app.add_option("--log-level", log_level, "trace, debug, info, warn, error")
      ->envname("BRAWL_LOG_LEVEL")
      ->capture_default_str();
  std::string log_format = "text";
  app.add_option("--log-format", log_format, "text (key=value lines) or json (one object a line)")
      ->envname("BRAWL_LOG_FORMAT")
      ->capture_default_str()
      ->check(CLI::IsMember({"text", "json"}));
  bool log_health_checks = false;
  app.add_flag("--log-health-checks,!--no-log-health-checks", log_health_checks,
               "Access-log lines for GET /healthz and /readyz too")
      ->envname("BRAWL_LOG_HEALTH_CHECKS")
      ->capture_default_str();
  std::vector<std::string> metrics_from{"127.0.0.0/8", "::1"};
  app.add_option(
         "--metrics-from", metrics_from,
         "Client address or network (10.0.0.0/8) GET /metrics answers, 403 for others; repeat or separate with commas")
      ->envname("BRAWL_METRICS_FROM")
      ->delimiter(',')
      ->capture_default_str();
  std::string web_dir;
  app.add_option("--web-dir", web_dir,
                 "Folder of the status page served at / (default: share/brawl/web of the installation)")
      ->envname("BRAWL_WEB_DIR");
  CLI11_PARSE(app, argc, argv);

  // Worker threads log through a queue, so a busy access log never stalls a request.
  spdlog::init_thread_pool(16384, 1);
  auto logger = spdlog::create_async<spdlog::sinks::stdout_sink_mt>("brawl");
  spdlog::set_default_logger(logger);
  if (log_format == "json") {
    auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    f->add_flag<JsonMessage>('*');
    f->set_pattern(R"({"time":"%Y-%m-%dT%H:%M:%S.%eZ","level":"%l","message":"%*"})");
    spdlog::set_formatter(std::move(f));
  } else {
    spdlog::set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %l %v", spdlog::pattern_time_type::utc);
  }
  spdlog::set_level(spdlog::level::from_str(log_level));
  spdlog::flush_every(std::chrono::seconds(1));

  // Every open connection is a descriptor, and so is each event loop's reactor (epoll, eventfd, timerfd) and
  // each database connection (with SQLite's journal files): when the caps need more than the soft limit, take
  // the hard one; when even that is short, say so with the numbers (past it, accepting pauses and the oldest idle
  // connections give way).
  {
    const long long loops = 3LL * (http_threads + 2);
    const long long database = 3LL * db_pool;
    const long long need =
        static_cast<long long>(max_connections) + coin_max_connections + room_max_connections + loops + database + 64;
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        static_cast<long long>(lim.rlim_cur) < need) {
      if (lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
        ::getrlimit(RLIMIT_NOFILE, &lim);
      }
      if (lim.rlim_cur != RLIM_INFINITY && static_cast<long long>(lim.rlim_cur) < need)
        spdlog::warn(
            "descriptor limit {} is below the {} the configured caps need (HTTP {}, coin {}, rooms {}, event "
            "loops {}, database {}, 64 spare): past it, accepts pause and the oldest idle connections are "
            "closed; raise the limit (ulimit -n) or lower the caps",
            static_cast<long long>(lim.rlim_cur), need, max_connections, coin_max_connections, room_max_connections,
            loops, database);
    }
  }

  int rc = 0;
  try {
    store::StoreOptions so;
    so.pool_size = db_pool;
    auto db = store::open_store(database, so);
    spdlog::info("database {} (schema version {})", db->describe(), store::schema_version(*db));

    rules::GameOptions go;
    go.require_session = require_session;
    go.daily_reward_cap = reward_cap;
    go.seed = seed;
    go.session_ttl_s = session_ttl;
    go.battle_ttl_s = battle_ttl_min * 60;
    go.result_cap = result_cap;
    go.result_window_s = result_window_min * 60;
    go.shield_s = shield_min * 60;
    go.signups_per_address = signup_limit;
    go.hash_cost = password_cost == "minimum"    ? rules::HashCost::Minimum
                   : password_cost == "moderate" ? rules::HashCost::Moderate
                                                 : rules::HashCost::Interactive;
    rules::Game game(*db, go);
    game.seed_if_new();
    if (!require_session) spdlog::warn("session enforcement is off: any client may write for any player");

    api::Api api(game);
    std::atomic<bool> rooms_on{true};
    coin::CoinService* coin_ref = nullptr;
    rooms::RoomService* rooms_ref = nullptr;
    web::HttpOptions ho{listen, http_port, http_threads, access_log};
    ho.log_health_checks = log_health_checks;
    ho.metrics_from = metrics_from;
    // Ready: the database answers a one-row read and the services listen.
    ho.ready = [&]() -> std::string {
      try {
        db->ping();
      } catch (const std::exception& e) {
        return std::string("database: ") + e.what();
      }
      if (!rooms_on.load()) return "room service is not listening";
      return {};
    };
    ho.service_connections = [&] {
      std::vector<std::pair<std::string, web::ConnectionCounts>> out;
      if (coin_ref) {
        const auto c = coin_ref->connections();
        out.push_back({"coin", {c.open, c.refused, c.gave_way}});
      }
      if (rooms_ref && rooms_on.load()) {
        const auto c = rooms_ref->counters_within(1000);
        out.push_back({"room", {c ? c->connections : 0, rooms_ref->refused(), rooms_ref->gave_way()}});
      }
      return out;
    };
    ho.more_metrics = [&](web::MetricsText& out) {
      const auto g = game.counts();
      out.family("brawl_battles_served_total", "counter", "Battles opened for an attacker by this process.");
      out.sample("brawl_battles_served_total", "", static_cast<double>(g.battles_served));
      out.family("brawl_battles_settled_total", "counter", "Battle results settled by this process.");
      out.sample("brawl_battles_settled_total", "", static_cast<double>(g.results_settled));
      if (!rooms_ref || !rooms_on.load()) return;
      const auto c = rooms_ref->counters_within(1000);
      if (!c) return;
      out.family("brawl_rooms", "gauge", "Lobby rooms open on this process.");
      out.sample("brawl_rooms", "", static_cast<double>(c->rooms));
      out.family("brawl_room_members", "gauge", "Members in the lobby rooms of this process.");
      out.sample("brawl_room_members", "", static_cast<double>(c->members));
    };
    // The status page at / and /status/, read once from --web-dir or the installation's folder.
    std::optional<status::StatusPage> page;
    if (const auto dir = web_dir.empty() ? status::default_web_dir() : std::filesystem::path(web_dir); dir.empty()) {
      spdlog::warn("status page not served: no share/brawl/web folder found (name one with --web-dir)");
    } else {
      status::StatusOptions po;
      po.dir = dir;
      page.emplace(*db, std::move(po));
      spdlog::info("status page from {} ({} files)", dir.string(), page->files());
      ho.pages = [&page](const web::PageRequest& r) { return page->answer(r); };
    }
    ho.max_connections = max_connections;
    ho.max_per_address = max_per_address;
    ho.header_timeout_ms = header_timeout_ms;
    ho.body_timeout_ms = body_timeout_ms;
    ho.idle_timeout_ms = idle_timeout_ms;
    ho.trusted_proxies = trusted_proxies;
    ho.workers = http_workers > 0 ? http_workers : db_pool;
    ho.request_deadline_ms = request_deadline_ms;
    web::HttpServer http(api, ho);
    coin::CoinOptions co;
    co.host = listen;
    co.port = coin_port;
    co.max_connections = coin_max_connections;
    co.max_per_address = coin_max_per_address;
    coin::CoinService coins(game, co);
    coin_ref = &coins;
    const int hp = http.bind();
    const int cp = coins.bind();
    spdlog::info("game server on http://{}:{}, coin service on {}:{}", listen, hp, listen, cp);
    rooms::RoomOptions ro;
    ro.host = listen;
    ro.port = room_port;
    if (database.rfind("postgres", 0) == 0) ro.directory_url = database;  // processes on one database share rooms
    ro.advertise = room_advertise;
    ro.max_connections = room_max_connections;
    ro.max_per_address = room_max_per_address;
    ro.max_state_bytes = static_cast<std::uint32_t>(room_max_state_bytes);
    ro.max_state_rate = room_max_state_rate;
    ro.max_total_queued_bytes = static_cast<std::size_t>(room_max_queued_mb) << 20;
    rooms::RoomService room_service(ro);
    rooms_ref = &room_service;
    // The default room port taken (several servers on one host) leaves the rest serving; a chosen one must bind.
    try {
      spdlog::info("room service on {}:{}", listen, room_service.bind());
    } catch (const std::system_error& e) {
      if (app.count("--room-port") > 0)
        throw std::runtime_error("room service port " + std::to_string(room_port) + ": " + e.what());
      spdlog::error("room service not started: port {}: {} (choose one with --room-port)", room_port, e.what());
      rooms_on = false;
    }

    // A service that ends by itself wakes the main thread, which then stops the other one.
    auto on_exit = [] { ::kill(::getpid(), SIGTERM); };
    std::thread ht([&] {
      http.run();
      on_exit();
    });
    std::thread ct([&] {
      coins.run();
      on_exit();
    });
    std::thread rt([&] {
      if (!rooms_on) return;
      room_service.run();
      on_exit();
    });
    int sig = 0;
    sigwait(&sigs, &sig);
    spdlog::info("signal {}: finishing requests in flight, then stopping", sig);
    http.stop();
    coins.stop();
    if (rooms_on) room_service.stop();
    ht.join();
    ct.join();
    rt.join();
    spdlog::info("stopped");
  } catch (const std::exception& e) {
    spdlog::error("{}", e.what());
    std::fprintf(stderr, "brawl-server: %s\n", e.what());
    rc = 1;
  }
  spdlog::shutdown();
  return rc;
}
