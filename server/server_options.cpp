// brawl-server's options: the command line and environment, and each service's options made from them.
#include "server/server_options.h"

#include <CLI/CLI.hpp>

namespace brawl {
namespace {

// A whole-number option with its environment variable, its default shown in --help and its range checked.
CLI::Option* AddNumber(CLI::App& app, const char* name, int& value, const char* help, const char* env, int lo, int hi) {
  // The value is bound by reference and its current content is captured as the default for --help,
  // so it must hold the default before this call and stay alive until parsing ends. The range
  // applies to the environment variable as well as to the command line.
  return app.add_option(name, value, help)->envname(env)->capture_default_str()->check(CLI::Range(lo, hi));
}

// The options from the command line and the environment, or the exit status once CLI11 has printed what it had
// to: 0 after --help, 2 after a bad option (its message on stderr).

}  // namespace

// Returns the filled options, or the exit status the process should end with. Options are
// registered first, each bound to a field of o, then parsed in one go; values that need a
// conversion or a look at what was given are settled after the parse.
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
  // The option is kept because only it can tell, after parsing, whether a port was given at all; a
  // port typed with the same value as the default looks no different in rooms.port.
  auto* room_port =
      AddNumber(app, "--room-port", rooms.port, "Lobby room service TCP port", "BRAWL_ROOM_PORT", 1, 65535);
  // No default is captured here, since the fallback is put together from two other options and is
  // described in the help text instead.
  app.add_option("--room-advertise", rooms.advertise,
                 "host:port other processes send room members to (default: --listen and --room-port)")
      ->envname("BRAWL_ROOM_ADVERTISE");
  app.add_option("--database", o.database.url, "sqlite:PATH or postgresql://USER@HOST:PORT/DB")
      ->envname("BRAWL_DATABASE")
      ->capture_default_str();
  // Both names set one bool, and the "!" marks the one that stores false. The other on/off options
  // below work the same way.
  app.add_flag("--require-session,!--no-require-session", rules.require_session,
               "Writes for a player need that player's session cookie")
      ->envname("BRAWL_REQUIRE_SESSION")
      ->capture_default_str();
  AddNumber(app, "--daily-reward-cap", rules.daily_reward_cap, "Coin-service rewards per player per UTC day",
            "BRAWL_DAILY_REWARD_CAP", 0, 100000);
  app.add_flag("--seed,!--no-seed", rules.seed, "Create the seeded defenders and schools on first start")
      ->envname("BRAWL_SEED")
      ->capture_default_str();
  // Already in seconds, unlike the battle, result and shield times below, which are in minutes
  // until GameOptionsOf converts them.
  AddNumber(app, "--session-ttl", rules.session_ttl_s, "Session lifetime in seconds", "BRAWL_SESSION_TTL", 60,
            365 * 24 * 3600);
  AddNumber(app, "--battle-ttl", rules.battle_ttl_min, "Minutes a served battle stays open for its result",
            "BRAWL_BATTLE_TTL", 1, 24 * 60);
  // Works together with --result-window: cap_and_shield counts the player's battles settled within
  // the window and answers 429 once the count has reached the cap. With a cap of 20, the 20th
  // result is accepted and the 21st refused.
  AddNumber(app, "--result-cap", rules.result_cap, "Results per player within --result-window", "BRAWL_RESULT_CAP", 1,
            100000);
  AddNumber(app, "--result-window", rules.result_window_min, "Minutes over which --result-cap counts",
            "BRAWL_RESULT_WINDOW", 1, 24 * 60);
  // 0 turns the shield off: the end is then stored as the present moment, and a defender counts as
  // shielded only while that end lies in the future.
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
  // Registered without AddNumber so that no default number is shown: when unset, HttpOptionsOf
  // takes the size of the database pool. The range keeps 0 from being given by hand.
  app.add_option("--http-workers", http.workers,
                 "Threads running the HTTP handlers off the event loops, writes on half of them (default: --db-pool)")
      ->envname("BRAWL_HTTP_WORKERS")
      ->check(CLI::Range(1, 4096));
  AddNumber(app, "--request-deadline-ms", http.request_deadline_ms,
            "A request not begun within this is answered 503 with Retry-After", "BRAWL_REQUEST_DEADLINE_MS", 1,
            3600000);
  // The delimiter lets one argument carry several entries, which the environment variable depends
  // on, as it cannot be repeated.
  app.add_option(
         "--trusted-proxy", http.trusted_proxies,
         "Proxy address or network (10.0.0.0/8) whose X-Forwarded-For names the client; repeat or separate with commas")
      ->envname("BRAWL_TRUSTED_PROXIES")
      ->delimiter(',');
  AddNumber(app, "--http-threads", http.threads,
            "HTTP event loops, one thread each (connections cost no thread; handlers run on --http-workers)",
            "BRAWL_HTTP_THREADS", 1, 4096);
  // Also sets the number of HTTP workers when --http-workers is not given, so raising it raises
  // both.
  AddNumber(app, "--db-pool", o.database.pool, "Database connections per process", "BRAWL_DB_POOL", 1, 1024);
  // GameOptionsOf compares these exact names and treats any other as interactive. A new cost has
  // to be added in both places, or it would be accepted here and quietly run as interactive.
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
  // The option is given in minutes but the field holds seconds, so parsing goes through this
  // local, which is written back after the parse. The division drops a remainder: a default of 90
  // seconds would show as 1 minute and come back as 60 seconds, so the default should be whole
  // minutes.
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
  // Bound to the local, not to the field, so the value takes effect only through the conversion
  // after the parse. The upper limit of 7 * 24 * 60 = 10080 minutes is one week, or 604800
  // seconds.
  app.add_option("--replay-upload-window", replay_upload_window_min,
                 "Minutes after its battle was settled that a replay may be uploaded")
      ->envname("BRAWL_REPLAY_UPLOAD_WINDOW")
      ->capture_default_str()
      ->check(CLI::Range(1, 7 * 24 * 60));
  app.add_flag("--public-replays,!--no-public-replays", replay_options.public_replays,
               "Anyone may fetch a replay, not only the two players of its battle")
      ->envname("BRAWL_PUBLIC_REPLAYS")
      ->capture_default_str();
  // The default depends on where the server is installed, so the help describes it in words and no
  // value is captured.
  app.add_option("--web-dir", o.web_dir,
                 "Folder of the status page served at / (default: share/brawl/web of the installation)")
      ->envname("BRAWL_WEB_DIR");
  try {
    // CLI11 reports --help by an exception too, so the handler below covers the harmless case as
    // well as the bad options.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int shown = app.exit(e);  // the help on stdout, or the fault and a pointer to --help on stderr
    // CLI11 has a separate code for each kind of fault, such as 105 for a value that fails its
    // check. All of them become 2, so callers have one status to test for.
    return shown == 0 ? 0 : 2;
  }
  // Only meaningful once parsing is over, as the count is 0 before it. A port from the environment
  // variable counts as chosen too.
  rooms.port_chosen = room_port->count() > 0;
  // Runs even when the option was not given, in which case it turns the default's minutes back
  // into seconds.
  replay_options.upload_window_s = replay_upload_window_min * 60;
  return o;
}

// Copies the rule settings into the form the game rules take, turning minutes into seconds on the
// way. Fields of GameOptions not assigned here keep their own defaults, so a new option has no
// effect until it gets a line here.
rules::GameOptions GameOptionsOf(const ServerOptions::Rules& r) {
  rules::GameOptions go;
  go.require_session = r.require_session;
  go.daily_reward_cap = r.daily_reward_cap;
  go.seed = r.seed;
  go.session_ttl_s = r.session_ttl_s;
  // The rules subtract this from a clock in seconds, so 30 minutes has to arrive as 1800. The
  // range check limits the minutes to 1440, which keeps the product at 86400 or less.
  go.battle_ttl_s = r.battle_ttl_min * 60;
  go.result_cap = r.result_cap;
  go.result_window_s = r.result_window_min * 60;
  go.shield_s = r.shield_min * 60;
  go.signups_per_address = r.signup_limit;
  // The last branch takes "interactive" and any name not listed, so an unexpected value gets the
  // normal online cost and never the minimum one.
  go.hash_cost = r.password_cost == "minimum"    ? rules::HashCost::Minimum
                 : r.password_cost == "moderate" ? rules::HashCost::Moderate
                                                 : rules::HashCost::Interactive;
  return go;
}

// The HTTP front's own options; what it reads of the other services is wired in RunServer.
web::HttpOptions HttpOptionsOf(const ServerOptions& o) {
  // These four are matched by position, so their order must follow HttpOptions; swapping the port
  // and the thread count would still compile. The rest are assigned by name.
  web::HttpOptions ho{o.listen, o.http.port, o.http.threads, o.http.access_log};
  ho.log_health_checks = o.http.log_health_checks;
  ho.metrics_from = o.http.metrics_from;
  ho.max_connections = o.http.max_connections;
  ho.max_per_address = o.http.max_per_address;
  ho.header_timeout_ms = o.http.header_timeout_ms;
  ho.body_timeout_ms = o.http.body_timeout_ms;
  ho.idle_timeout_ms = o.http.idle_timeout_ms;
  ho.trusted_proxies = o.http.trusted_proxies;
  // With no worker count given and a pool of 8, 8 handler threads run, one for each database
  // connection.
  ho.workers = o.http.workers > 0 ? o.http.workers : o.database.pool;
  ho.request_deadline_ms = o.http.request_deadline_ms;
  return ho;
}

// The coin service has no listen address of its own: it shares --listen with the HTTP server and
// differs only in its port.
coin::CoinOptions CoinOptionsOf(const ServerOptions& o) {
  coin::CoinOptions co;
  co.host = o.listen;
  co.port = o.coin.port;
  co.max_connections = o.coin.max_connections;
  co.max_per_address = o.coin.max_per_address;
  return co;
}

// Builds the room service's options, again on the shared listen address. The database URL is
// passed on only if it begins with "postgres"; with an sqlite URL directory_url keeps its default.
rooms::RoomOptions RoomOptionsOf(const ServerOptions& o) {
  rooms::RoomOptions ro;
  ro.host = o.listen;
  ro.port = o.rooms.port;
  // Processes on one PostgreSQL database share rooms.
  if (o.database.url.rfind("postgres", 0) == 0) ro.directory_url = o.database.url;
  ro.advertise = o.rooms.advertise;
  ro.max_connections = o.rooms.max_connections;
  ro.max_per_address = o.rooms.max_per_address;
  // The cast from int loses nothing, as the option's range admits only 16 to 16368.
  ro.max_state_bytes = static_cast<std::uint32_t>(o.rooms.max_state_bytes);
  ro.max_state_rate = o.rooms.max_state_rate;
  // MiB to bytes: 64 becomes 67108864. The cast has to come before the shift, because the largest
  // setting, 65536 MiB, is 2^36 bytes and does not fit in an int.
  ro.max_total_queued_bytes = static_cast<std::size_t>(o.rooms.max_queued_mb) << 20;
  return ro;
}

}  // namespace brawl
