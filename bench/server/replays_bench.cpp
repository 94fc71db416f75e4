// Upload and fetch latency of the replay endpoints over loopback HTTP, one keep-alive client after another:
// 200 battles settled, each one's replay (about 3 KB) uploaded, then each replay fetched. Prints p50 and p99.
//   bench_replays [DATABASE_URL]   (default: a throw-away SQLite file)
#include <httplib.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "protocol/json_writer.h"
#include "protocol/replay.h"
#include "server/api/api.h"
#include "server/replays/replays.h"
#include "server/rules/game.h"
#include "server/rules/password.h"
#include "server/store/store.h"
#include "server/web/http_server.h"

namespace {

using namespace brawl;
using Clock = std::chrono::steady_clock;

// Runs the real API, rules and store behind an HTTP server on a second thread and times a single
// client against it. After signing up, the client requests an opponent, sends a result and uploads
// a replay built by replay_text, once per battle. Only when all uploads are done does it fetch
// them by the ids it collected. The timers cover just the upload and fetch round trips, and
// percentile reduces them to the printed figures.
std::string replay_text(int attacker, int defender) {
  protocol::Replay r;
  r.build = "bench";
  r.attackerId = attacker;
  r.squad = {1, 2, 3, 4, 5, 6};
  CardsBertahan opponent;
  opponent.cards.player_id = defender;
  r.opponent = protocol::Dump(protocol::ToJson(opponent));
  for (int k = 0; k < 6; ++k) r.drags.push_back({k * 20, k, 1.25f * k, 0, -3.5f});
  // By far the longest list in the replay. The two remainders give 15 to 21 and 1 to 13, so a pair
  // repeats only after 91 entries.
  for (int k = 0; k < 240; ++k) r.keys.push_back({15 + k % 7, static_cast<std::uint32_t>(1 + k % 13)});
  r.result = 1;
  r.steps = 3600;
  // The deaths fall at 500 to 2500, inside the 3600 steps set above.
  for (int k = 0; k < 6; ++k) r.deaths.push_back({"defend", k, k + 1, "fight", 500 + 400 * k});
  return protocol::WriteReplay(r);
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. With 200
// values p50 is index 100 and p99 index 198.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  spdlog::set_level(spdlog::level::warn);
  // The random part keeps runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("brawl-bench-replays-" + rules::new_session_token().substr(0, 8));
  const std::string url = argc > 1 ? argv[1] : "sqlite:" + (dir / "server.db").string();
  constexpr int kBattles = 200;
  {
    // Lives in this inner block so that the store is closed before the folder is removed at the
    // end.
    auto db = store::open_store(url);
    rules::GameOptions go;
    go.hash_cost = rules::HashCost::Minimum;
    // Like uploads_per_hour below, set far above the 200 battles so that the limit does not
    // interrupt the run.
    go.result_cap = 100000;
    rules::Game game(*db, go);
    game.seed_if_new();
    replays::ReplayOptions ro;
    ro.uploads_per_hour = 100000;
    replays::Replays kept(*db, game, ro);
    api::Api api(game, &kept);
    web::HttpOptions ho;
    ho.port = 0;
    ho.threads = 4;
    ho.workers = 8;
    ho.access_log = false;
    web::HttpServer http(api, ho);
    const int port = http.bind();
    std::thread serving([&] { http.run(); });

    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);  // the body is written apart from the head: no Nagle wait for its ACK
    // A random address gives each run its own account, even on a database kept from an earlier
    // run.
    const std::string email = rules::new_session_token().substr(0, 8) + "@bench";
    auto up =
        c.Post("/players/signup", "email=" + email + "&name=Bench&password=pw", "application/x-www-form-urlencoded");
    if (!up || up->status != 200) {
      std::fprintf(stderr, "bench_replays: sign-up failed\n");
      return 1;
    }
    const int me = nlohmann::json::parse(up->body)["id"].get<int>();
    // Only the part before the first semicolon is sent back: "a=b; Path=/" becomes "a=b". Without
    // a semicolon the whole value is kept.
    const httplib::Headers h{
        {"Cookie", up->get_header_value("Set-Cookie").substr(0, up->get_header_value("Set-Cookie").find(';'))}};
    std::vector<double> uploads, fetches;
    std::vector<int> ids;
    std::size_t bytes = 0;
    for (int k = 0; k < kBattles; ++k) {
      // Goes 1 to 10 and round again, so each defender is fought 20 times.
      const int defender = 1 + k % 10;  // the seeded defenders
      c.Post("/players/getmusuhdata", h, "player_id=" + std::to_string(defender), "application/x-www-form-urlencoded");
      c.Post("/players/sendresult", h,
             "penyerang_id=" + std::to_string(me) + "&bertahan_id=" + std::to_string(defender) + "&result=1",
             "application/x-www-form-urlencoded");
      const std::string text = replay_text(me, defender);
      bytes = text.size();
      // The clock starts after the result is sent and the text is built, and stops before the
      // answer is parsed.
      const auto t0 = Clock::now();
      auto r = c.Post("/replays", h, text, "application/json");
      uploads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!r || r->status != 200) {
        std::fprintf(stderr, "bench_replays: upload %d answered %d %s\n", k, r ? r->status : 0,
                     r ? r->body.c_str() : "");
        return 1;
      }
      ids.push_back(nlohmann::json::parse(r->body)["id"].get<int>());
    }
    // A separate pass, so each fetch runs against a store already holding all 200 replays.
    for (int id : ids) {
      const auto t0 = Clock::now();
      auto r = c.Get("/replays/" + std::to_string(id), h);
      fetches.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!r || r->status != 200) {
        std::fprintf(stderr, "bench_replays: fetch %d answered %d\n", id, r ? r->status : 0);
        return 1;
      }
    }
    // A URL that does not begin with "sqlite:" is reported as PostgreSQL. The size shown is that
    // of the last replay built.
    std::printf("%s, %d replays of %zu bytes\n", url.rfind("sqlite:", 0) == 0 ? "SQLite" : "PostgreSQL", kBattles,
                bytes);
    std::printf("upload  p50 %.2f ms  p99 %.2f ms\n", percentile(uploads, 0.5), percentile(uploads, 0.99));
    std::printf("fetch   p50 %.2f ms  p99 %.2f ms\n", percentile(fetches, 0.5), percentile(fetches, 0.99));
    // The serving thread uses http by reference, so it has to finish before the block destroys the
    // server.
    http.stop();
    serving.join();
  }
  std::error_code ec;
  // The error code overload reports a failed removal in ec instead of throwing, so cleanup does
  // not change the exit status.
  fs::remove_all(dir, ec);
  return 0;
}
