// The operator's view of a running brawl-server: /healthz, /readyz, /metrics (checked by promtool) and the log.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using brawl::testing::TempDir;
using brawl::testing::UnusedLoopbackPort;

// Runs the built brawl-server as a child process, drives it over HTTP and the coin port, and
// checks its health endpoints, its metrics text and its log. A Server object forks the program,
// waits until it answers and stops it when it goes out of scope. A test checks up() before it
// sends requests, and takes the log from stop(), which ends the process first. The metrics tests
// scrape /metrics after known requests, pick single samples out with sample_value() and pass the
// whole text to promtool. Each Server has its own new database, so exact counts can be expected.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The real program on a SQLite file in a scratch folder, on free loopback ports; its output goes to `log`.
class Server {
 public:
  // Does not throw or fail the test when the program does not come up: it leaves up() false, and
  // the caller reports that together with the log.
  explicit Server(const std::vector<std::string>& extra, const std::vector<std::string>& env = {})
      : http_(UnusedLoopbackPort()), coin_(UnusedLoopbackPort()) {
    db_ = dir_.path / "s.db";
    log_ = dir_.path / "log";
    std::vector<std::string> args{"--database",      "sqlite:" + db_.string(),
                                  "--http-port",     std::to_string(http_),
                                  "--coin-port",     std::to_string(coin_),
                                  "--room-port",     std::to_string(UnusedLoopbackPort()),
                                  "--password-cost", "minimum"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only the child runs this block. Both output streams go to the log, so messages from a
      // start that fails can be read there too.
      FILE* f = std::fopen(log_.c_str(), "w");
      ::dup2(fileno(f), 1);
      ::dup2(fileno(f), 2);
      // putenv() keeps the pointer it is given; env stays alive until execv() replaces the
      // process.
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      // The entries point into args, which must not change from here on. execv() needs the closing
      // null pointer and returns only on failure; the child then leaves with 127, without running
      // the parent's destructors or exit handlers.
      std::vector<char*> argv{const_cast<char*>(BRAWL_SERVER_BIN)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(BRAWL_SERVER_BIN, argv.data());
      ::_exit(127);
    }
    // Up once /healthz answers: at most 20 s, and no longer than the process lives.
    for (int k = 0; k < 200 && !up_; ++k) {
      int st = 0;
      // waitpid() gives 0 while the child runs. Once it has exited it is reaped here, and pid_
      // becomes -1 so that stop() cannot signal a process that later got the same number.
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      auto r = client().Get("/healthz");
      up_ = r && r->status == 200;
      if (!up_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~Server() { stop(); }

  bool up() const { return up_; }
  // Each call returns a separate client with its own connection. The read time-out keeps a server
  // that hangs from blocking the test for good.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", http_);
    c.set_connection_timeout(2);
    c.set_read_timeout(10);
    return c;
  }
  int port() const { return http_; }
  // One coin-service exchange: the message, then the answer up to the service's close.
  std::string coin(const std::string& message) const {
    std::string answer;
    const int fd = brawl::testing::ConnectLoopback(coin_);
    if (fd < 0) return answer;
    // The answer is read only if the whole message went out; otherwise it stays empty, as it does
    // when the connection fails.
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size())) {
      char buf[256];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
  }
  const fs::path& db() const { return db_; }
  // SIGTERM, then the whole log (the server flushes it as it stops).
  std::string stop() {
    // Can be called again: after the first call pid_ is -1, and later calls, such as the
    // destructor's, only read the log.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      // Up to 300 waits of 100 ms, so about 30 s for an orderly stop.
      for (int k = 0; k < 300 && ::waitpid(pid_, &st, WNOHANG) != pid_; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // If the loop has already reaped the child, this call returns -1 and nothing is killed. It
      // returns 0 only for a process still running, which is then killed and reaped.
      if (::waitpid(pid_, &st, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
      }
      pid_ = -1;
    }
    return slurp(log_);
  }

 private:
  // Destroyed after the body of ~Server() has run, so the process has ended before its folder
  // object goes.
  TempDir dir_{"brawl-observe-"};
  int http_, coin_;
  fs::path db_, log_;
  pid_t pid_ = -1;
  bool up_ = false;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The value of one sample (its name and labels as written), -1 when absent.
double sample_value(const std::string& text, const std::string& sample) {
  // The newline and the space around the name make it match a whole sample at the start of a line,
  // not a "# HELP" line or a longer name. In "\nbrawl_rooms 3" the match is at 0 and the name has
  // 11 characters, so the number starts at 0 + 11 + 2 = 13.
  const auto at = text.find("\n" + sample + " ");
  return at == std::string::npos ? -1 : std::stod(text.substr(at + sample.size() + 2));
}

TEST(Health, HealthAndReadinessAnswerAndStayOutOfTheAccessLogUnlessAsked) {
  for (const bool logged : {false, true}) {
    SCOPED_TRACE(logged ? "--log-health-checks" : "default");
    // The constructor polls /healthz itself, so in the default run those probes must be missing
    // from the log as well.
    Server s(logged ? std::vector<std::string>{"--log-health-checks"} : std::vector<std::string>{});
    ASSERT_TRUE(s.up()) << s.stop();
    auto c = s.client();
    auto h = c.Get("/healthz");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200);
    EXPECT_EQ(h->body, "ok\n");
    auto r = c.Get("/readyz");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    auto other = c.Get("/players/getcharacters");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    const std::string log = s.stop();
    EXPECT_TRUE(has(log, "path=/players/getcharacters status=200")) << log;
    // Compared with the flag, so one line checks both absence by default and presence with the
    // option.
    EXPECT_EQ(has(log, "path=/healthz"), logged) << log;
    EXPECT_EQ(has(log, "path=/readyz"), logged) << log;
  }
}

TEST(Health, ReadyzIs503WithTheReasonOnceTheDatabaseFileIsGone) {
  Server s({});
  ASSERT_TRUE(s.up()) << s.stop();
  auto c = s.client();
  ASSERT_EQ(c.Get("/readyz")->status, 200);
  // On Linux, removing a file does not close handles already open on it, so the server keeps
  // running and only its readiness is expected to change.
  fs::remove(s.db());
  auto r = c.Get("/readyz");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_TRUE(has(r->body, "database")) << r->body;
  // The process itself still answers.
  EXPECT_EQ(c.Get("/healthz")->status, 200);
}

// Passes the exposition to promtool, which exits non-zero on a format or naming fault.
void ExpectPromtoolAccepts(const std::string& text) {
  TempDir d{"brawl-promtool-"};
  const fs::path in = d.path / "metrics.txt", out = d.path / "out.txt";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // promtool reads it.
  std::ofstream(in) << text;
  const std::string cmd = "promtool check metrics < " + in.string() + " > " + out.string() + " 2>&1";
  const int rc = std::system(cmd.c_str());
  ASSERT_NE(rc, -1);
  // 127 is the shell's status for a command it cannot find, reported apart from a fault in the
  // text. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_NE(WEXITSTATUS(rc), 127) << "promtool is missing (Debian package prometheus)";
  EXPECT_EQ(WEXITSTATUS(rc), 0) << slurp(out) << "\n" << text;
}

TEST(Metrics, TheExpositionPassesPromtoolAndCountsRequestsAndConnections) {
  // One HTTP connection at most: an idle one gives way to the next client, and that is counted.
  Server s({"--max-connections", "1"});
  ASSERT_TRUE(s.up()) << s.stop();
  auto c = s.client();
  // Keeps the client's connection open between requests, so it occupies the single place and is
  // idle when the second client arrives.
  c.set_keep_alive(true);
  // At the cap, a newcomer that meets the one connection still busy answering is refused (503): it tries again.
  const auto get = [](httplib::Client& client, const char* path) {
    httplib::Result r = client.Get(path);
    // Up to 50 tries 20 ms apart, about a second. A missing result is retried too, since a refused
    // connection may close before the client has read the 503.
    for (int k = 0; k < 50 && (!r || r->status == 503); ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      r = client.Get(path);
    }
    return r;
  };
  ASSERT_EQ(get(c, "/players/getcharacters")->status, 200);
  // No retry from here on: the client already holds the one allowed connection.
  ASSERT_EQ(c.Get("/no/such/endpoint/7")->status, 404);
  auto m = c.Get("/metrics");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->status, 200);
  EXPECT_TRUE(has(m->get_header_value("Content-Type"), "text/plain; version=0.0.4"))
      << m->get_header_value("Content-Type");
  const std::string& t = m->body;
  // The zero samples matter as much as the ones: these series have to be present before their
  // first event. An unknown path is counted under "other", so made-up paths add no series of their
  // own.
  for (const char* sample :
       {R"(brawl_http_requests_total{endpoint="/players/getcharacters",status="200"} 1)",
        R"(brawl_http_requests_total{endpoint="other",status="404"} 1)",
        R"(brawl_http_request_duration_seconds_count{endpoint="/players/getcharacters"} 1)",
        R"(brawl_http_request_duration_seconds_bucket{endpoint="other",le="+Inf"} 1)",
        R"(brawl_open_connections{service="coin"} 0)", R"(brawl_open_connections{service="room"} 0)",
        R"(brawl_connections_refused_total{service="coin"} 0)", "brawl_rooms 0", "brawl_battles_served_total 0",
        "brawl_battles_settled_total 0", "brawl_battles_expired_total 0",
        R"(brawl_battles_dropped_total{reason="replaced"} 0)", "brawl_db_pool_wait_seconds_count 0",
        R"(brawl_coins_moved_total{reason="reward",direction="credit"} 0)", "brawl_room_members 0"})
    EXPECT_TRUE(has(t, sample)) << sample << "\n" << t;
  for (const char* sample : {"brawl_replays_uploaded_total 0", R"(brawl_replays_disagreeing_total{check="upload"} 0)",
                             R"(brawl_replays_disagreeing_total{check="verdict"} 0)", "brawl_replay_verdicts_total 0",
                             "brawl_replay_results_reversed_total 0"})
    EXPECT_TRUE(has(t, sample)) << sample << "\n" << t;
  ExpectPromtoolAccepts(t);

  // The connection that asks for the metrics is open itself, hence at least 1.
  EXPECT_GE(sample_value(t, R"(brawl_open_connections{service="http"})"), 1) << t;
  const std::string closed = R"(brawl_connections_closed_at_cap_total{service="http"})";
  const double before = sample_value(t, closed);
  // An absent sample reads as -1, and the later check against before + 1 would then accept 0. The
  // count may already be above 0, because the start-up probes also used connections at the cap.
  ASSERT_GE(before, 0) << t;

  // A second client at the cap: the first one's idle keep-alive connection is closed for it.
  auto other = s.client();
  auto r2 = get(other, "/metrics");
  ASSERT_TRUE(r2 && r2->status == 200);
  const std::string second = r2->body;
  EXPECT_GE(sample_value(second, closed), before + 1) << second;
  ExpectPromtoolAccepts(second);
}

TEST(Metrics, BattlesServedAndSettledAreCountedOnceEach) {
  Server s({});
  ASSERT_TRUE(s.up()) << s.stop();
  auto c = s.client();
  auto up = c.Post("/players/signup", "email=m%40x&name=Metrik&password=pw", "application/x-www-form-urlencoded");
  ASSERT_TRUE(up && up->status == 200);
  const int id = nlohmann::json::parse(up->body)["id"].get<int>();
  const std::string cookie = up->get_header_value("Set-Cookie").substr(0, up->get_header_value("Set-Cookie").find(';'));
  // The client keeps no cookies between requests, so the session is passed by hand with each one.
  const httplib::Headers h{{"Cookie", cookie}};
  // Fetched twice: the second renews the open battle, which is no new one.
  for (int k = 0; k < 2; ++k)
    ASSERT_EQ(c.Post("/players/getmusuhdata", h, "player_id=2", "application/x-www-form-urlencoded")->status, 200);
  const std::string result = "penyerang_id=" + std::to_string(id) + "&bertahan_id=2&result=1";
  ASSERT_EQ(c.Post("/players/sendresult", h, result, "application/x-www-form-urlencoded")->status, 200);
  // Sent again: refused (already settled), not counted.
  ASSERT_EQ(c.Post("/players/sendresult", h, result, "application/x-www-form-urlencoded")->status, 409);
  const std::string t = c.Get("/metrics")->body;
  // Two fetches give one battle served, and two sends of the result give one settled.
  EXPECT_EQ(sample_value(t, "brawl_battles_served_total"), 1) << t;
  EXPECT_EQ(sample_value(t, "brawl_battles_settled_total"), 1) << t;
  ExpectPromtoolAccepts(t);
}

TEST(Metrics, CoinsMovedByCauseAndTheLedgerTotalFollowABattleARewardAndAnUpgrade) {
  Server s({});
  ASSERT_TRUE(s.up()) << s.stop();
  auto c = s.client();
  // Builds the sample name exactly as the exposition writes it, labels in the same order, since
  // sample_value() compares plain text.
  const auto moved = [](const char* reason, const char* direction) {
    return std::string(R"(brawl_coins_moved_total{reason=")") + reason + R"(",direction=")" + direction + R"("})";
  };
  // A fresh database: the seeded defenders' grants are all the ledger holds.
  const std::string seeded = c.Get("/metrics")->body;
  // Measured instead of written down, so the test holds for other seed amounts. An absent sample
  // would be -1 and fail the next check.
  const double seed = sample_value(seeded, moved("seed_grant", "credit"));
  EXPECT_GT(seed, 0) << seeded;
  EXPECT_EQ(sample_value(seeded, "brawl_ledger_coins"), seed) << seeded;

  auto up = c.Post("/players/signup", "email=c%40x&name=Koin&password=pw", "application/x-www-form-urlencoded");
  ASSERT_TRUE(up && up->status == 200);
  const std::string id = std::to_string(nlohmann::json::parse(up->body)["id"].get<int>());
  const std::string cookie = up->get_header_value("Set-Cookie").substr(0, up->get_header_value("Set-Cookie").find(';'));
  const httplib::Headers h{{"Cookie", cookie}};
  const auto post = [&](const char* path, const std::string& form) {
    auto r = c.Post(path, h, form, "application/x-www-form-urlencoded");
    // 0 stands for no answer at all, which none of the expected statuses matches.
    return r ? r->status : 0;
  };
  // Won against Sari (540 coins), lost against Andi; a reward from the coin service; one upgrade.
  ASSERT_EQ(post("/players/getmusuhdata", "player_id=2"), 200);
  ASSERT_EQ(post("/players/sendresult", "penyerang_id=" + id + "&bertahan_id=2&result=1"), 200);
  ASSERT_EQ(post("/players/getmusuhdata", "player_id=3"), 200);
  ASSERT_EQ(post("/players/sendresult", "penyerang_id=" + id + "&bertahan_id=3&result=0"), 200);
  // A prefix match: rfind() from position 0 finds the text only at the very start of the answer.
  EXPECT_EQ(s.coin(id + ":50:0").rfind("OK credited 50", 0), 0u);
  ASSERT_EQ(post("/players/upgradecharactersaddtional", "player_id=" + id + "&character_id=1"), 200);
  // Refused, so nothing moves: an upgrade of no character.
  EXPECT_EQ(post("/players/upgradecharactersaddtional", "player_id=" + id + "&character_id=99"), 400);

  const std::string t = c.Get("/metrics")->body;
  struct Want {
    const char* reason;
    const char* direction;
    double coins;
  };
  // A battle does not conserve coins: the win credits 100 and debits 50, the loss debits 50 and
  // credits 25. That is why each side has its own reason.
  const Want wants[] = {
      {"signup_grant", "credit", 300}, {"attack_win", "credit", 100},  {"defence_loss", "debit", 50},
      {"attack_stake", "debit", 50},   {"defence_win", "credit", 25},  {"reward", "credit", 50},
      {"upgrade", "debit", 100},       {"seed_grant", "credit", seed},
  };
  double in = 0, out = 0;
  for (const Want& w : wants) {
    // Exact comparison of doubles works here because the amounts are small whole numbers.
    EXPECT_EQ(sample_value(t, moved(w.reason, w.direction)), w.coins) << w.reason << "\n" << t;
    (std::string(w.direction) == "credit" ? in : out) += w.coins;
  }
  // 300 + 100 (win) - 50 (stake) + 50 (reward) - 100 (upgrade); the defenders' 50 lost and 25 won.
  auto me = c.Post("/players/getplayer", "player_id=" + id, "application/x-www-form-urlencoded");
  ASSERT_TRUE(me);
  EXPECT_EQ(nlohmann::json::parse(me->body)["coin"], 300);
  // Apart from the seed, credits are 300 + 100 + 25 + 50 = 475 and debits 50 + 50 + 100 = 200, so
  // the ledger holds seed + 275: the player's 300 less the 25 the defenders lost on balance.
  EXPECT_EQ(sample_value(t, "brawl_ledger_coins"), in - out) << t;
  EXPECT_EQ(sample_value(t, "brawl_battles_settled_total"), 2) << t;
  ExpectPromtoolAccepts(t);
}

TEST(Metrics, WaitsForAPooledDatabaseConnectionAreCounted) {
  // One connection and eight handlers: requests at once queue for it.
  Server s({"--db-pool", "1", "--http-workers", "8"});
  ASSERT_TRUE(s.up()) << s.stop();
  const std::string count = "brawl_db_pool_wait_seconds_count";
  const std::string first = s.client().Get("/metrics")->body;
  // So far requests came one after another, so none had to wait for the only connection.
  EXPECT_EQ(sample_value(first, count), 0) << first;
  EXPECT_EQ(sample_value(first, "brawl_db_pool_connections"), 1) << first;
  double waits = 0;
  std::string t;
  // Rounds of eight clients reading at once, until one has waited (bounded: a few rounds do it).
  for (int round = 0; round < 50 && waits < 1; ++round) {
    std::vector<std::thread> clients;
    for (int k = 0; k < 8; ++k)
      clients.emplace_back([&s] {
        // One client per thread: a shared client would send its requests one at a time, and
        // nothing would queue. The answers are not checked, as only the load counts here.
        auto c = s.client();
        c.set_keep_alive(true);
        for (int n = 0; n < 10; ++n) c.Get("/players/gettoprank");
      });
    // All readers have finished before the scrape, so the count, sum and bucket below are not
    // moving.
    for (auto& th : clients) th.join();
    t = s.client().Get("/metrics")->body;
    waits = sample_value(t, count);
  }
  EXPECT_GE(waits, 1) << t;
  EXPECT_GT(sample_value(t, "brawl_db_pool_wait_seconds_sum"), 0) << t;
  // Histogram buckets are cumulative, so the +Inf bucket holds every wait and equals the count.
  EXPECT_EQ(sample_value(t, R"(brawl_db_pool_wait_seconds_bucket{le="+Inf"})"), waits) << t;
  ExpectPromtoolAccepts(t);
}

TEST(Metrics, OnlyTheAllowedAddressesGetThem) {
  struct Case {
    std::vector<std::string> args, env;
    int status;
  };
  const Case cases[] = {
      {{"--metrics-from", "10.0.0.0/8"}, {}, 403},
      {{}, {"BRAWL_METRICS_FROM=10.0.0.0/8,127.0.0.1"}, 200},
      {{"--metrics-from", "::1,192.168.0.0/16"}, {}, 403},  // 127.0.0.1 is not ::1
  };
  for (const Case& k : cases) {
    // Labels the case with the address list given, taken from the environment entry when there are
    // no arguments.
    SCOPED_TRACE(k.args.empty() ? k.env[0] : k.args[1]);
    Server s(k.args, k.env);
    ASSERT_TRUE(s.up()) << s.stop();
    auto m = s.client().Get("/metrics");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->status, k.status) << m->body;
    // A refused request must not carry metrics in its body either.
    EXPECT_EQ(has(m->body, "brawl_http_requests_total"), k.status == 200);
  }
  // A value that is no address or network stops the start.
  Server bad({"--metrics-from", "everyone"});
  // The process exits by itself, the constructor reaps it and stops waiting, and stop() then only
  // reads the log.
  EXPECT_FALSE(bad.up());
  EXPECT_TRUE(has(bad.stop(), "everyone")) << "the log names the faulty value";
}

TEST(Log, JsonFormatWritesOneObjectALine) {
  Server s({"--log-format", "json"});
  ASSERT_TRUE(s.up()) << s.stop();
  // The quotes in the path have to be escaped in the log, or the line would not parse as JSON
  // below.
  ASSERT_EQ(s.client().Get("/no/\"such\"")->status, 404);
  {
    // A path with a byte that is no UTF-8 (sent raw: a client library would escape it) and one with a character.
    httplib::Client raw = s.client();
    ASSERT_TRUE(raw.Get("/caf\xc3\xa9"));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(s.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // "Connection: close" makes the server end the connection after its answer, which is what ends
    // the read loop below.
    const std::string req = "GET /bad\xff\xfe HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    char buf[512];
    // Reading up to the close lets the request finish before the server is stopped and its log
    // examined.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {}
    ::close(fd);
  }
  const std::string log = s.stop();
  std::istringstream lines(log);
  std::string line;
  int n = 0;
  bool access = false, bad = false;
  while (std::getline(lines, line)) {
    if (line.rfind("brawl-server: ", 0) == 0) continue;  // a fatal error's line for the terminal
    ++n;
    // With exceptions turned off, a faulty line gives a discarded value, so the failure can show
    // that line.
    const auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << line;
    EXPECT_TRUE(j.contains("time") && j.contains("level") && j.contains("message")) << line;
    access = access || has(j.value("message", ""), "path=/no/\"such\" status=404");
    // Each of the two invalid bytes becomes one replacement character, U+FFFD. The space after
    // them shows that the path ends there.
    bad = bad || has(j.value("message", ""), "path=/bad\ufffd\ufffd ");
  }
  EXPECT_TRUE(bad) << log;
  // The three requests above should each leave a line, so two or fewer means some are missing.
  EXPECT_GT(n, 2) << log;
  EXPECT_TRUE(access) << log;
}

}  // namespace
