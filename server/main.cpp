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
#include <variant>
#include <vector>

#include "protocol/endpoints.h"
#include "server/api/api.h"
#include "server/coin/coin_service.h"
#include "server/replays/replays.h"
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

using namespace brawl;

// Every option of brawl-server, grouped by the service it configures. A new service's options go in a group of
// their own here, with their lines in ParseServerOptions and the service built in RunServer.
struct ServerOptions {
  std::string listen = "127.0.0.1";  // every service listens on this address

  struct Database {
    std::string url = store::default_database_url();
    int pool = 16;  // connections per process
  } database;

  // The game's rules (rules::GameOptions), in the units an operator types: minutes where the rules keep seconds.
  struct Rules {
    bool require_session = true;
    bool seed = true;
    int daily_reward_cap = 20;
    int session_ttl_s = 30 * 24 * 3600;
    int battle_ttl_min = 15;
    int result_cap = 30;
    int result_window_min = 10;
    int shield_min = 10;
    int signup_limit = 20;
    std::string password_cost = "interactive";
  } rules;

  struct Http {
    int port = 3000;
    int max_connections = 10000, max_per_address = 256;
    int header_timeout_ms = 10000, body_timeout_ms = 10000, idle_timeout_ms = 5000;
    int workers = 0;  // 0: as many as database connections
    int request_deadline_ms = 10000;
    std::vector<std::string> trusted_proxies;
    int threads = 64;
    bool access_log = true;
    bool log_health_checks = false;
    std::vector<std::string> metrics_from{"127.0.0.0/8", "::1"};
  } http;

  struct Coin {
    int port = 9999;
    int max_connections = 4096, max_per_address = 64;
  } coin;

  struct Rooms {
    int port = 5055;
    bool port_chosen = false;  // given on the command line or in the environment: it must bind
    std::string advertise;
    int max_connections = 4096, max_per_address = 64;
    int max_state_bytes = 1024, max_state_rate = 30;
    int max_queued_mb = 64;
  } rooms;

  struct Log {
    std::string level = "info";
    std::string format = "text";
  } log;

  replays::ReplayOptions replays;  // replays of the settled battles
  std::string web_dir;             // the status page's folder ("" the installation's)
};

// A whole-number option with its environment variable, its default shown in --help and its range checked.
CLI::Option* AddNumber(CLI::App& app, const char* name, int& value, const char* help, const char* env, int lo, int hi) {
  return app.add_option(name, value, help)->envname(env)->capture_default_str()->check(CLI::Range(lo, hi));
}

// The options from the command line and the environment, or the exit status once CLI11 has printed what it had
// to: 0 after --help, 2 after a bad option (its message on stderr).
std::variant<ServerOptions, int> ParseServerOptions(int argc, char** argv) {
  ServerOptions o;
  auto& rules = o.rules;
  auto& http = o.http;
  auto& coin = o.coin;
  auto& rooms = o.rooms;
  CLI::App app{"brawl-server: the brawl game server (HTTP), coin service (TCP) and lobby room service (TCP)"};
  // The lines come in the order --help has always listed them.
  app.add_option("--listen", o.listen, "Address to listen on (both services)")
      ->envname("BRAWL_LISTEN")
      ->capture_default_str();
  AddNumber(app, "--http-port", http.port, "Game server HTTP port", "BRAWL_HTTP_PORT", 1, 65535);
  AddNumber(app, "--coin-port", coin.port, "Coin service TCP port", "BRAWL_COIN_PORT", 1, 65535);
  auto* room_port =
      AddNumber(app, "--room-port", rooms.port, "Lobby room service TCP port", "BRAWL_ROOM_PORT", 1, 65535);
  app.add_option("--room-advertise", rooms.advertise,
                 "host:port other processes send room members to (default: --listen and --room-port)")
      ->envname("BRAWL_ROOM_ADVERTISE");
  app.add_option("--database", o.database.url, "sqlite:PATH or postgresql://USER@HOST:PORT/DB")
      ->envname("BRAWL_DATABASE")
      ->capture_default_str();
  app.add_flag("--require-session,!--no-require-session", rules.require_session,
               "Writes for a player need that player's session cookie")
      ->envname("BRAWL_REQUIRE_SESSION")
      ->capture_default_str();
  AddNumber(app, "--daily-reward-cap", rules.daily_reward_cap, "Coin-service rewards per player per UTC day",
            "BRAWL_DAILY_REWARD_CAP", 0, 100000);
  app.add_flag("--seed,!--no-seed", rules.seed, "Create the seeded defenders and schools on first start")
      ->envname("BRAWL_SEED")
      ->capture_default_str();
  AddNumber(app, "--session-ttl", rules.session_ttl_s, "Session lifetime in seconds", "BRAWL_SESSION_TTL", 60,
            365 * 24 * 3600);
  AddNumber(app, "--battle-ttl", rules.battle_ttl_min, "Minutes a served battle stays open for its result",
            "BRAWL_BATTLE_TTL", 1, 24 * 60);
  AddNumber(app, "--result-cap", rules.result_cap, "Results per player within --result-window", "BRAWL_RESULT_CAP", 1,
            100000);
  AddNumber(app, "--result-window", rules.result_window_min, "Minutes over which --result-cap counts",
            "BRAWL_RESULT_WINDOW", 1, 24 * 60);
  AddNumber(app, "--shield", rules.shield_min, "Minutes a player who lost a defence loses no more coins",
            "BRAWL_SHIELD", 0, 24 * 60);
  AddNumber(app, "--signup-limit", rules.signup_limit, "Sign-ups per client address within 10 minutes",
            "BRAWL_SIGNUP_LIMIT", 1, 1000000000);
  AddNumber(app, "--max-connections", http.max_connections,
            "Open HTTP connections in all (the oldest idle one gives way)", "BRAWL_MAX_CONNECTIONS", 1, 1000000);
  AddNumber(app, "--max-connections-per-address", http.max_per_address, "Open HTTP connections of one client address",
            "BRAWL_MAX_CONNECTIONS_PER_ADDRESS", 1, 1000000);
  AddNumber(app, "--header-timeout-ms", http.header_timeout_ms,
            "A request's headers must arrive within this (else the connection is closed)", "BRAWL_HEADER_TIMEOUT_MS", 1,
            3600000);
  AddNumber(app, "--body-timeout-ms", http.body_timeout_ms,
            "A request's body must arrive within this after its headers, and an answer be taken within it",
            "BRAWL_BODY_TIMEOUT_MS", 1, 3600000);
  AddNumber(app, "--idle-timeout-ms", http.idle_timeout_ms,
            "After an answer on a keep-alive connection, the next request's headers must arrive within this",
            "BRAWL_IDLE_TIMEOUT_MS", 1, 3600000);
  AddNumber(app, "--coin-max-connections", coin.max_connections,
            "Open coin-service connections in all (the oldest one gives way)", "BRAWL_COIN_MAX_CONNECTIONS", 1,
            1000000);
  AddNumber(app, "--coin-max-connections-per-address", coin.max_per_address,
            "Open coin-service connections of one client address", "BRAWL_COIN_MAX_CONNECTIONS_PER_ADDRESS", 1,
            1000000);
  AddNumber(app, "--room-max-connections", rooms.max_connections,
            "Open room-service connections in all (the oldest not in a room gives way)", "BRAWL_ROOM_MAX_CONNECTIONS",
            1, 1000000);
  AddNumber(app, "--room-max-connections-per-address", rooms.max_per_address,
            "Open room-service connections of one client address", "BRAWL_ROOM_MAX_CONNECTIONS_PER_ADDRESS", 1,
            1000000);
  AddNumber(app, "--room-max-state-bytes", rooms.max_state_bytes,
            "Bytes of one member state (a larger one ends the connection)", "BRAWL_ROOM_MAX_STATE_BYTES", 16,
            16 * 1024 - 16);
  AddNumber(app, "--room-max-state-rate", rooms.max_state_rate,
            "Member states relayed a second per member (faster ones are kept as its latest only)",
            "BRAWL_ROOM_MAX_STATE_RATE", 1, 1000);
  AddNumber(app, "--room-max-queued-mb", rooms.max_queued_mb,
            "MiB queued for all room members together (past it the slowest reader is dropped)",
            "BRAWL_ROOM_MAX_QUEUED_MB", 1, 65536);
  app.add_option("--http-workers", http.workers,
                 "Threads running the HTTP handlers off the event loops, writes on half of them (default: --db-pool)")
      ->envname("BRAWL_HTTP_WORKERS")
      ->check(CLI::Range(1, 4096));
  AddNumber(app, "--request-deadline-ms", http.request_deadline_ms,
            "A request not begun within this is answered 503 with Retry-After", "BRAWL_REQUEST_DEADLINE_MS", 1,
            3600000);
  app.add_option(
         "--trusted-proxy", http.trusted_proxies,
         "Proxy address or network (10.0.0.0/8) whose X-Forwarded-For names the client; repeat or separate with commas")
      ->envname("BRAWL_TRUSTED_PROXIES")
      ->delimiter(',');
  AddNumber(app, "--http-threads", http.threads,
            "HTTP event loops, one thread each (connections cost no thread; handlers run on --http-workers)",
            "BRAWL_HTTP_THREADS", 1, 4096);
  AddNumber(app, "--db-pool", o.database.pool, "Database connections per process", "BRAWL_DB_POOL", 1, 1024);
  app.add_option("--password-cost", rules.password_cost, "argon2id cost: interactive, moderate or minimum (tests only)")
      ->envname("BRAWL_PASSWORD_COST")
      ->capture_default_str()
      ->check(CLI::IsMember({"interactive", "moderate", "minimum"}));
  app.add_flag("--access-log,!--no-access-log", http.access_log, "One log line per HTTP request")
      ->envname("BRAWL_ACCESS_LOG")
      ->capture_default_str();
  app.add_option("--log-level", o.log.level, "trace, debug, info, warn, error")
      ->envname("BRAWL_LOG_LEVEL")
      ->capture_default_str();
  app.add_option("--log-format", o.log.format, "text (key=value lines) or json (one object a line)")
      ->envname("BRAWL_LOG_FORMAT")
      ->capture_default_str()
      ->check(CLI::IsMember({"text", "json"}));
  app.add_flag("--log-health-checks,!--no-log-health-checks", http.log_health_checks,
               "Access-log lines for GET /healthz and /readyz too")
      ->envname("BRAWL_LOG_HEALTH_CHECKS")
      ->capture_default_str();
  app.add_option(
         "--metrics-from", http.metrics_from,
         "Client address or network (10.0.0.0/8) GET /metrics answers, 403 for others; repeat or separate with commas")
      ->envname("BRAWL_METRICS_FROM")
      ->delimiter(',')
      ->capture_default_str();
  // A new service's lines go here, after the others: --help keeps the order it has always had.
  // Replays of the settled battles.
  auto& replay_options = o.replays;
  int replay_upload_window_min = replay_options.upload_window_s / 60;
  app.add_option("--replay-max-bytes", replay_options.max_bytes, "Bytes of one uploaded replay (larger: 413)")
      ->envname("BRAWL_REPLAY_MAX_BYTES")
      ->capture_default_str()
      ->check(CLI::Range(1024, 64 * 1024));
  app.add_option("--replay-uploads-per-hour", replay_options.uploads_per_hour,
                 "Replays one player may upload within an hour (then 429)")
      ->envname("BRAWL_REPLAY_UPLOADS_PER_HOUR")
      ->capture_default_str()
      ->check(CLI::Range(1, 100000));
  app.add_option("--replay-keep-days", replay_options.keep_days, "Days a replay is kept, then deleted")
      ->envname("BRAWL_REPLAY_KEEP_DAYS")
      ->capture_default_str()
      ->check(CLI::Range(1, 3650));
  app.add_option("--replay-upload-window", replay_upload_window_min,
                 "Minutes after its battle was settled that a replay may be uploaded")
      ->envname("BRAWL_REPLAY_UPLOAD_WINDOW")
      ->capture_default_str()
      ->check(CLI::Range(1, 7 * 24 * 60));
  app.add_flag("--public-replays,!--no-public-replays", replay_options.public_replays,
               "Anyone may fetch a replay, not only the two players of its battle")
      ->envname("BRAWL_PUBLIC_REPLAYS")
      ->capture_default_str();
  app.add_option("--web-dir", o.web_dir,
                 "Folder of the status page served at / (default: share/brawl/web of the installation)")
      ->envname("BRAWL_WEB_DIR");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int shown = app.exit(e);  // the help on stdout, or the fault and a pointer to --help on stderr
    return shown == 0 ? 0 : 2;
  }
  rooms.port_chosen = room_port->count() > 0;
  replay_options.upload_window_s = replay_upload_window_min * 60;
  return o;
}

// Worker threads log through a queue, so a busy access log never stalls a request.
void StartLog(const ServerOptions::Log& log) {
  spdlog::init_thread_pool(16384, 1);
  auto logger = spdlog::create_async<spdlog::sinks::stdout_sink_mt>("brawl");
  spdlog::set_default_logger(logger);
  if (log.format == "json") {
    auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    f->add_flag<JsonMessage>('*');
    f->set_pattern(R"({"time":"%Y-%m-%dT%H:%M:%S.%eZ","level":"%l","message":"%*"})");
    spdlog::set_formatter(std::move(f));
  } else {
    spdlog::set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %l %v", spdlog::pattern_time_type::utc);
  }
  spdlog::set_level(spdlog::level::from_str(log.level));
  spdlog::flush_every(std::chrono::seconds(1));
}

// Every open connection is a descriptor, and so is each event loop's reactor (epoll, eventfd, timerfd) and each
// database connection (with SQLite's journal files): when the caps need more than the soft limit, take the hard
// one; when even that is short, say so with the numbers (past it, accepting pauses and the oldest idle connections
// give way).
void RaiseDescriptorLimit(const ServerOptions& o) {
  const long long loops = 3LL * (o.http.threads + 2);
  const long long database = 3LL * o.database.pool;
  const long long need = static_cast<long long>(o.http.max_connections) + o.coin.max_connections +
                         o.rooms.max_connections + loops + database + 64;
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY ||
      static_cast<long long>(lim.rlim_cur) >= need)
    return;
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
        static_cast<long long>(lim.rlim_cur), need, o.http.max_connections, o.coin.max_connections,
        o.rooms.max_connections, loops, database);
}

rules::GameOptions GameOptionsOf(const ServerOptions::Rules& r) {
  rules::GameOptions go;
  go.require_session = r.require_session;
  go.daily_reward_cap = r.daily_reward_cap;
  go.seed = r.seed;
  go.session_ttl_s = r.session_ttl_s;
  go.battle_ttl_s = r.battle_ttl_min * 60;
  go.result_cap = r.result_cap;
  go.result_window_s = r.result_window_min * 60;
  go.shield_s = r.shield_min * 60;
  go.signups_per_address = r.signup_limit;
  go.hash_cost = r.password_cost == "minimum"    ? rules::HashCost::Minimum
                 : r.password_cost == "moderate" ? rules::HashCost::Moderate
                                                 : rules::HashCost::Interactive;
  return go;
}

// The HTTP front's own options; what it reads of the other services is wired in RunServer.
web::HttpOptions HttpOptionsOf(const ServerOptions& o) {
  web::HttpOptions ho{o.listen, o.http.port, o.http.threads, o.http.access_log};
  ho.log_health_checks = o.http.log_health_checks;
  ho.metrics_from = o.http.metrics_from;
  ho.max_connections = o.http.max_connections;
  ho.max_per_address = o.http.max_per_address;
  ho.header_timeout_ms = o.http.header_timeout_ms;
  ho.body_timeout_ms = o.http.body_timeout_ms;
  ho.idle_timeout_ms = o.http.idle_timeout_ms;
  ho.trusted_proxies = o.http.trusted_proxies;
  ho.workers = o.http.workers > 0 ? o.http.workers : o.database.pool;
  ho.request_deadline_ms = o.http.request_deadline_ms;
  return ho;
}

coin::CoinOptions CoinOptionsOf(const ServerOptions& o) {
  coin::CoinOptions co;
  co.host = o.listen;
  co.port = o.coin.port;
  co.max_connections = o.coin.max_connections;
  co.max_per_address = o.coin.max_per_address;
  return co;
}

rooms::RoomOptions RoomOptionsOf(const ServerOptions& o) {
  rooms::RoomOptions ro;
  ro.host = o.listen;
  ro.port = o.rooms.port;
  // Processes on one PostgreSQL database share rooms.
  if (o.database.url.rfind("postgres", 0) == 0) ro.directory_url = o.database.url;
  ro.advertise = o.rooms.advertise;
  ro.max_connections = o.rooms.max_connections;
  ro.max_per_address = o.rooms.max_per_address;
  ro.max_state_bytes = static_cast<std::uint32_t>(o.rooms.max_state_bytes);
  ro.max_state_rate = o.rooms.max_state_rate;
  ro.max_total_queued_bytes = static_cast<std::size_t>(o.rooms.max_queued_mb) << 20;
  return ro;
}

void WriteRoomMetrics(web::MetricsText& out, rooms::RoomService& room_service) {
  const auto c = room_service.counters_within(1000);
  if (!c) return;
  out.family("brawl_rooms", "gauge", "Lobby rooms open on this process.");
  out.sample("brawl_rooms", "", static_cast<double>(c->rooms));
  out.family("brawl_room_members", "gauge", "Members in the lobby rooms of this process.");
  out.sample("brawl_room_members", "", static_cast<double>(c->members));
}

// Opens the database, builds the services on it and serves until SIGTERM or SIGINT (blocked in `sigs`) or until
// one service ends by itself. Throws when a service cannot start.
void RunServer(const ServerOptions& o, const sigset_t& sigs) {
  // From well under a millisecond (a connection handed back at once) to the request deadline.
  web::SharedHistogram pool_waits({0.0001, 0.0005, 0.001, 0.005, 0.01, 0.05, 0.1, 0.5, 1, 5, 10});
  store::StoreOptions so;
  so.pool_size = o.database.pool;
  so.on_pool_wait = [&pool_waits](double seconds) { pool_waits.observe(seconds); };
  auto db = store::open_store(o.database.url, so);
  spdlog::info("database {} (schema version {})", db->describe(), store::schema_version(*db));

  rules::Game game(*db, GameOptionsOf(o.rules));
  game.seed_if_new();
  if (!o.rules.require_session) spdlog::warn("session enforcement is off: any client may write for any player");

  replays::Replays replays(*db, game, o.replays);
  api::Api api(game, &replays);
  std::atomic<bool> rooms_on{true};
  coin::CoinService* coin_ref = nullptr;
  rooms::RoomService* rooms_ref = nullptr;
  web::HttpOptions ho = HttpOptionsOf(o);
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
    out.family("brawl_db_pool_connections", "gauge", "Database connections this process may open (--db-pool).");
    out.sample("brawl_db_pool_connections", "", o.database.pool);
    out.family("brawl_db_pool_wait_seconds", "histogram",
               "Time a transaction waited for a pooled database connection, for each one that had to (all were "
               "taken).");
    pool_waits.write(out, "brawl_db_pool_wait_seconds");
    web::WriteGameMetrics(out, game);
    const auto r = replays.counts();
    web::WriteReplayMetrics(out,
                            {r.uploaded, r.upload_mismatches, r.verdicts, r.verdict_mismatches, r.results_reversed});
    if (rooms_ref && rooms_on.load()) WriteRoomMetrics(out, *rooms_ref);
  };
  // The status page at / and /status/, read once from --web-dir or the installation's folder.
  std::optional<status::StatusPage> page;
  if (const auto dir = o.web_dir.empty() ? status::default_web_dir() : std::filesystem::path(o.web_dir); dir.empty()) {
    spdlog::warn("status page not served: no share/brawl/web folder found (name one with --web-dir)");
  } else {
    status::StatusOptions po;
    po.dir = dir;
    if (o.replays.public_replays)
      po.replay_link = [&replays](int history_id) -> std::string {
        const int id = replays.replay_of_history(history_id);
        return id > 0 ? std::string(protocol::kReplayPathPrefix) + std::to_string(id) : std::string();
      };
    page.emplace(*db, std::move(po));
    spdlog::info("status page from {} ({} files)", dir.string(), page->files());
    ho.pages = [&page](const web::PageRequest& r) { return page->answer(r); };
  }
  web::HttpServer http(api, ho);
  coin::CoinService coins(game, CoinOptionsOf(o));
  coin_ref = &coins;
  const int hp = http.bind();
  const int cp = coins.bind();
  spdlog::info("game server on http://{}:{}, coin service on {}:{}", o.listen, hp, o.listen, cp);
  rooms::RoomService room_service(RoomOptionsOf(o));
  rooms_ref = &room_service;
  // The default room port taken (several servers on one host) leaves the rest serving; a chosen one must bind.
  try {
    spdlog::info("room service on {}:{}", o.listen, room_service.bind());
  } catch (const std::system_error& e) {
    if (o.rooms.port_chosen)
      throw std::runtime_error("room service port " + std::to_string(o.rooms.port) + ": " + e.what());
    spdlog::error("room service not started: port {}: {} (choose one with --room-port)", o.rooms.port, e.what());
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
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread starts (the log's too), so only sigwait ever takes them.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGTERM);
  sigaddset(&sigs, SIGINT);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

  auto parsed = ParseServerOptions(argc, argv);
  if (const int* exit_code = std::get_if<int>(&parsed)) return *exit_code;
  const ServerOptions& options = std::get<ServerOptions>(parsed);
  StartLog(options.log);
  RaiseDescriptorLimit(options);
  int rc = 0;
  try {
    RunServer(options, sigs);
  } catch (const std::exception& e) {
    spdlog::error("{}", e.what());
    std::fprintf(stderr, "brawl-server: %s\n", e.what());
    rc = 1;
  }
  spdlog::shutdown();
  return rc;
}
