// brawl-server: the game server (HTTP), the coin service and the lobby room service (TCP) from one configuration.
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
#include "server/server_options.h"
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
      po.replay_links = [&replays](const std::vector<int>& history_ids) {
        std::vector<std::string> links;
        for (int id : replays.replays_of_history(history_ids))
          links.push_back(id > 0 ? std::string(protocol::kReplayPathPrefix) + std::to_string(id) : std::string());
        return links;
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
