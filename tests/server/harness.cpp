// Starts the real HTTP server and coin service on loopback ports over a throw-away database.
#include "harness.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "server/rules/password.h"
#include "server/web/metrics.h"

namespace brawl::testing {
namespace {

// Runs the HTTP server and the coin service inside the test process, one thread each, and gives
// tests blocking clients for both. TestDatabase supplies a URL; TestServer opens a store on it,
// builds the game, replays, API and services on top in that order, binds both ports and only then
// starts the threads, so a client can connect once the constructor returns. The database has to
// outlive each server on it, because its destructor drops the schema or deletes the folder. A
// request that gets no answer comes back as status 0 instead of an exception.
std::string random_hex(std::size_t n) { return rules::new_session_token().substr(0, n); }

// Encodes names and values separately, so a '&' or '=' inside a value cannot split a field:
// {email, "a&b"}, {name, "X"} becomes "email=a%26b&name=X".
std::string form_encode(const Form& form) {
  std::string out;
  for (const auto& [k, v] : form) {
    if (!out.empty()) out += '&';
    out += httplib::detail::encode_query_param(k) + "=" + httplib::detail::encode_query_param(v);
  }
  return out;
}

// Without an HTTP answer the Reply keeps its defaults, status 0 and empty strings; an absent
// header also gives an empty string.
Reply to_reply(const httplib::Result& r) {
  Reply out;
  if (!r) return out;
  out.status = r->status;
  out.body = r->body;
  out.set_cookie = r->get_header_value("Set-Cookie");
  out.retry_after = r->get_header_value("Retry-After");
  return out;
}

}  // namespace

bool TestDatabase::available() {
  if (!postgres_backend()) return true;
  const char* u = std::getenv("BRAWL_TEST_PG_URL");
  // A variable set to an empty string counts as unset.
  return u && *u;
}

// Leaves url_ empty when the database is not available, so a test has to skip before it starts a
// server on it.
TestDatabase::TestDatabase() {
  if (!available()) return;
  if (!postgres_backend()) {
    dir_ = (std::filesystem::temp_directory_path() / ("brawl-srv-test-" + random_hex(16))).string();
    url_ = "sqlite:" + dir_ + "/server.db";  // the folder is created by the store, as on a first start
    return;
  }
  admin_url_ = std::getenv("BRAWL_TEST_PG_URL");
  // The prefix makes the name start with a letter, so it can stand unquoted in the SQL below
  // whatever the random part begins with.
  schema_ = "t_" + random_hex(16);
  {
    auto admin = store::open_postgres(admin_url_, {});
    auto tx = admin->begin(store::Mode::Write);
    tx->query("CREATE SCHEMA " + schema_);
    tx->commit();
  }
  // Tables named without a schema land in this one through search_path (%3D is the encoded '='),
  // and terminate_connections() finds the sessions by application_name. A URL that already has a
  // '?' gets "&options=", a plain one "?options=".
  url_ = admin_url_ + (admin_url_.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_ +
         "&application_name=" + schema_;
}

TestDatabase::~TestDatabase() {
  if (!schema_.empty()) {
    // An exception leaving a destructor would end the whole test run, so a failed clean-up is
    // swallowed.
    try {
      auto admin = store::open_postgres(admin_url_, {});
      auto tx = admin->begin(store::Mode::Write);
      tx->query("DROP SCHEMA " + schema_ + " CASCADE");
      tx->commit();
    } catch (...) {}
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

int TestDatabase::terminate_connections() {
  // SQLite has no server sessions to end. The admin connection below is opened without the
  // schema's application_name, so the query does not pick its own session.
  if (schema_.empty()) return 0;
  auto admin = store::open_postgres(admin_url_, {});
  auto tx = admin->begin(store::Mode::Write);
  auto rows =
      tx->query("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = $1", {schema_});
  tx->commit();
  return static_cast<int>(rows.at(0).i(0));
}

rules::GameOptions TestServer::defaults() {
  rules::GameOptions o;
  o.hash_cost = rules::HashCost::Minimum;
  o.result_cap = 1000;  // suites report many results in a row; the cap has its own tests
  o.login_failures_per_account = o.login_failures_per_address = 1000;  // so does the login throttle
  o.signups_per_address = 1000000;  // and the sign-up throttle: every suite signs up from one address
  return o;
}

// Filled by position, so the values depend on the member order of HttpOptions; members after the
// fourth keep their defaults.
web::HttpOptions TestServer::http_defaults() { return {"127.0.0.1", 0, 8, false}; }

TestServer::TestServer(const std::string& db_url, rules::GameOptions options, web::HttpOptions http,
                       replays::ReplayOptions replays) {
  // The clock lambda shares ownership of the offset and does not capture this, so it stays valid
  // wherever the options are moved. After advance_clock(86400) the game sees a time one day ahead.
  auto holder = offset_holder_;
  options.now = [holder] { return std::time(nullptr) + holder->load(); };
  store_ = store::open_store(db_url, {});
  game_ = std::make_unique<rules::Game>(*store_, std::move(options));
  game_->seed_if_new();
  replays_ = std::make_unique<replays::Replays>(*store_, *game_, replays);
  api_ = std::make_unique<api::Api>(*game_, replays_.get());
  // Overrides a port given by the caller, so several servers can run side by side.
  http.port = 0;
  // GET /metrics carries the rules' families, as the program's does.
  if (!http.more_metrics) http.more_metrics = [this](web::MetricsText& out) { web::WriteGameMetrics(out, *game_); };
  http_ = std::make_unique<web::HttpServer>(*api_, http);
  coin::CoinOptions co;
  co.host = "127.0.0.1";
  co.port = 0;
  co.quiet_ms = 30;
  co.deadline_ms = 600;
  coin_ = std::make_unique<coin::CoinService>(*game_, co);
  http_port_ = http_->bind();
  coin_port_ = coin_->bind();
  http_thread_ = std::thread([this] { http_->run(); });
  coin_thread_ = std::thread([this] { coin_->run(); });
}

// Both services are told to stop before either join, which waits for run() to return. The members
// go afterwards in reverse order, services before the game and store they were built on.
TestServer::~TestServer() {
  http_->stop();
  coin_->stop();
  http_thread_.join();
  coin_thread_.join();
}

Reply TestServer::post(const std::string& path, const Form& form, const std::string& cookie) const {
  // A new client for each call, so no connection or cookie carries over from an earlier one.
  httplib::Client cli("127.0.0.1", http_port_);
  httplib::Headers h;
  if (!cookie.empty()) h.emplace("Cookie", cookie);
  return to_reply(cli.Post(path.c_str(), h, form_encode(form), "application/x-www-form-urlencoded"));
}

Reply TestServer::get(const std::string& path, const std::string& cookie) const {
  httplib::Client cli("127.0.0.1", http_port_);
  httplib::Headers h;
  if (!cookie.empty()) h.emplace("Cookie", cookie);
  return to_reply(cli.Get(path.c_str(), h));
}

int connect_to(int port, const char* source) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (source) {
    // The port stays 0, so the system picks a free one and only the source address is fixed.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  // Set before connect(), because on Linux the send time-out bounds the connect as well.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string TestServer::coin(const std::string& message) const {
  const int fd = connect_to(coin_port_);
  if (fd < 0) return "connect failed";
  if (!message.empty()) {
    [[maybe_unused]] auto n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  }
  std::string answer;
  char buf[1024];
  // Ends at the service's close, an error or the 5 s guard, and returns what arrived until then.
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

Account TestServer::signup(const std::string& name) {
  Account a;
  a.email = random_hex(6) + "@" + random_hex(4);
  a.password = random_hex(8);
  Reply r = post("/players/signup", {{"email", a.email}, {"name", name}, {"password", a.password}});
  // EXPECT, since ASSERT cannot be used in a function that returns a value; after a failure the
  // caller gets an account with id 0 and no cookie.
  EXPECT_EQ(r.status, 200) << r.body;
  if (r.status != 200) return a;
  auto j = r.json();
  a.id = j.at("id").get<int>();
  a.coin = j.at("coin").get<int>();
  a.cookie = cookie_pair(r.set_cookie);
  return a;
}

std::string url_escape(const std::string& s) { return httplib::detail::encode_query_param(s); }

// "brawl_session=ab; Path=/" gives "brawl_session=ab"; without a ';' the whole string is returned.
std::string cookie_pair(const std::string& set_cookie) { return set_cookie.substr(0, set_cookie.find(';')); }

void expect_ledger_matches_balances(store::Store& store) {
  auto tx = store.begin(store::Mode::Read);
  auto rows = tx->query(
      "SELECT p.id, p.coin, COALESCE((SELECT SUM(delta) FROM ledger l WHERE l.player_id = p.id), 0),"
      " COALESCE((SELECT balance FROM ledger l WHERE l.player_id = p.id ORDER BY l.id DESC LIMIT 1), 0),"
      " (SELECT COUNT(*) FROM ledger l WHERE l.player_id = p.id AND l.balance < 0)"
      " FROM players p");
  // With no players the loop would check nothing and pass. A player without ledger rows reads as
  // sum 0 and last balance 0, so must hold 0 coins.
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    EXPECT_EQ(r.i(1), r.i(2)) << "player " << r.i(0) << ": balance differs from the ledger's sum";
    EXPECT_EQ(r.i(1), r.i(3)) << "player " << r.i(0) << ": balance differs from the last ledger row";
    EXPECT_EQ(r.i(4), 0) << "player " << r.i(0) << ": a ledger row went below 0";
  }
}

}  // namespace brawl::testing
