// brawl-server's options: every setting grouped by the service it configures, read from the command line and
// the environment (BRAWL_*), and the options of each service made from them.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "server/coin/coin_service.h"
#include "server/replays/replays.h"
#include "server/rooms/room_service.h"
#include "server/rules/game.h"
#include "server/store/store.h"
#include "server/web/http_server.h"

namespace brawl {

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

// The options of a start, or the exit status when the start ends here: 0 after --help, 2 after a bad option
// (the fault and a pointer to --help are on standard error).
std::variant<ServerOptions, int> ParseServerOptions(int argc, char** argv);

// Each service's options as the start gives them.
rules::GameOptions GameOptionsOf(const ServerOptions::Rules& r);
web::HttpOptions HttpOptionsOf(const ServerOptions& o);
coin::CoinOptions CoinOptionsOf(const ServerOptions& o);
rooms::RoomOptions RoomOptionsOf(const ServerOptions& o);

}  // namespace brawl
