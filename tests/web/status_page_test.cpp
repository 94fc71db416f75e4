// The status page as the HTTP front serves it: only the files of its folder, each with its type and validator,
// and the public list of recent battles; over real HTTP on loopback, with a real SQLite file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/api/api.h"
#include "server/rules/game.h"
#include "server/status/status_page.h"
#include "server/store/store.h"
#include "server/web/http_server.h"
#include "support/scratch.h"

namespace brawl {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Checks the status page from outside, over plain sockets. The fixture fills a folder with files
// to serve and files to refuse, then stacks a seeded SQLite store, the rules, the API, the page
// and an HTTP server that runs on its own thread. Tests send requests through raw() and examine
// the parsed Answer; the battle list test also writes rows straight into the store and flips
// replays_, which the replay link hook reads on each call. The last two tests need no server: they
// construct the page directly or ask for its default folder.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A status of 0 means that no complete answer was read, so a failed connection shows up as a
// failed status check in the test.
struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // The name must be given in lower case. An absent header gives an empty string, which tests use
  // to check that a header was not sent.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// One request sent as written (the target byte for byte), the whole answer read until the server closes.
Answer raw(int port, const std::string& method, const std::string& target, const std::string& extra = {}) {
  Answer out;
  const int fd = brawl::testing::ConnectLoopback(port);
  if (fd < 0) return out;
  // The target goes out unchanged, so forms such as "/status/../secret.txt" reach the server
  // without a client tidying them. "Connection: close" is what ends the read loop below. Each line
  // in extra must bring its own line ending, since the last one here closes the header block.
  const std::string req =
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
  (void)!::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string text;
  char buf[4096];
  // Stops on 0, when the server has closed, and on a negative result, when the read failed.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  const auto end = text.find("\r\n\r\n");
  // Twelve characters are the least that hold a version and a code: "HTTP/1.1 " takes nine and the
  // code three.
  if (text.size() < 12 || end == std::string::npos) return out;
  // In "HTTP/1.1 404 Not Found" the three characters from offset 9 are "404".
  out.status = std::stoi(text.substr(9, 3));
  // Starts after the status line. The last header's line break is where end points, so p then
  // becomes end + 2 and the loop stops.
  for (std::size_t p = text.find("\r\n") + 2; p < end;) {
    const auto eol = text.find("\r\n", p);
    const std::string line = text.substr(p, eol - p);
    const auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // Spaces after the colon are skipped, and a repeated header keeps its last value.
    out.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    p = eol + 2;
  }
  out.body = text.substr(end + 4);
  return out;
}

// The game server's front on a free loopback port over a fresh SQLite file (seeded), serving a page folder made by
// the test: a few files the page may have, and some it must never serve.
class StatusPageTest : public ::testing::Test {
 protected:
  // Built from the bottom up, as the rules and the page take the store, the API takes the rules
  // and the server takes the API.
  void SetUp() override {
    web_ = dir_.path / "web";
    write(web_ / "index.html", "<!doctype html><title>Brawl</title>");
    write(web_ / "status.js", "document.title = 'Brawl';\n");
    write(web_ / "style.css", "body { color: #f5f5fa; }\n");
    write(web_ / "icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    // From here on come the files that must not be served: an unserved kind, a hidden name, one in
    // a subfolder and one beside the folder.
    write(web_ / "notes.md", "not a kind of file the page serves");
    write(web_ / ".hidden.js", "hidden");
    write(web_ / "sub" / "inner.js", "below the folder");
    write(dir_.path / "secret.txt", "outside the folder");
    store_ = store::open_store("sqlite:" + (dir_.path / "s.db").string());
    rules::GameOptions go;
    go.hash_cost = rules::HashCost::Minimum;
    game_ = std::make_unique<rules::Game>(*store_, go);
    // The tests rely on the seed: the battle list test needs players 1 and 2 and at least one
    // school.
    game_->seed_if_new();
    api_ = std::make_unique<api::Api>(*game_);
    status::StatusOptions so;
    so.dir = web_;
    // Gives one entry per id in the same order, empty where there is no link. With replays_ on,
    // ids 7 and 8 give "" and "/replays/8"; with it off, both are empty. Capturing this lets a
    // test flip the switch after the server has started.
    so.replay_links = [this](const std::vector<int>& ids) {
      std::vector<std::string> links;
      for (int id : ids) links.push_back(replays_ && id % 2 == 0 ? "/replays/" + std::to_string(id) : "");
      return links;
    };
    page_ = std::make_unique<status::StatusPage>(*store_, so);
    web::HttpOptions ho;
    // Port 0 lets the system choose a free port; bind() returns the one in use.
    ho.port = 0;
    ho.threads = 1;
    ho.workers = 2;
    ho.access_log = false;
    // Runs while the server handles a request, so page_ must live as long as the server does.
    ho.pages = [this](const web::PageRequest& r) { return page_->answer(r); };
    http_ = std::make_unique<web::HttpServer>(*api_, ho);
    port_ = http_->bind();
    thread_ = std::thread([this] { http_->run(); });
  }
  void TearDown() override {
    // The join must follow stop(), which ends run(). Destroying a thread that is still joinable
    // would terminate the program, and the members that the server uses may go only after it has
    // finished.
    http_->stop();
    thread_.join();
  }

  // A settled battle as the rules record it.
  void battle(int attacker, int defender, int result, int school, const std::string& date) {
    // Writes the row directly instead of playing a battle, so a test can choose the players,
    // result, school and date freely.
    auto tx = store_->begin(store::Mode::Write);
    tx->query("INSERT INTO history (penyerang_id, bertahan_id, result, school_id, date) VALUES ($1, $2, $3, $4, $5)",
              {std::int64_t{attacker}, std::int64_t{defender}, std::int64_t{result}, std::int64_t{school}, date});
    // Committed before the test sends its request, so that the page can read the row.
    tx->commit();
  }

  // Members are destroyed in reverse order, so the server goes before the page, API, rules and
  // store it uses, and the folder with the database file goes last.
  TempDir dir_{"brawl-status-"};
  fs::path web_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<rules::Game> game_;
  std::unique_ptr<api::Api> api_;
  std::unique_ptr<status::StatusPage> page_;
  std::unique_ptr<web::HttpServer> http_;
  std::thread thread_;
  int port_ = 0;
  // A plain bool that the hook reads while a request is served, so change it only between
  // requests. raw() returns after the whole answer has been read, which makes that simple.
  bool replays_ = false;
};

TEST_F(StatusPageTest, ServesTheFolderFilesWithTheirTypesAndValidators) {
  struct Case {
    const char* target;
    const char* type;
    const char* body;
  };
  const Case cases[] = {
      {"/", "text/html; charset=utf-8", "<!doctype html><title>Brawl</title>"},
      {"/status", "text/html; charset=utf-8", "<!doctype html><title>Brawl</title>"},
      {"/status/", "text/html; charset=utf-8", "<!doctype html><title>Brawl</title>"},
      {"/status/index.html", "text/html; charset=utf-8", "<!doctype html><title>Brawl</title>"},
      {"/status/status.js", "text/javascript; charset=utf-8", "document.title = 'Brawl';\n"},
      {"/status/status.js?v=2", "text/javascript; charset=utf-8", "document.title = 'Brawl';\n"},
      {"/status/style.css", "text/css; charset=utf-8", "body { color: #f5f5fa; }\n"},
      {"/status/icon.svg", "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
  };
  // Collects the distinct validators: the eight targets name four files, as index.html is reached
  // in four ways and status.js in two.
  std::set<std::string> etags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Answer a = raw(port_, "GET", c.target);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("content-type"), c.type);
    EXPECT_EQ(a.body, c.body);
    EXPECT_EQ(a.header("cache-control"), "no-cache");
    EXPECT_EQ(a.header("x-content-type-options"), "nosniff");
    // Stops here if the validator is missing, so an empty string cannot be counted as one of the
    // four.
    ASSERT_FALSE(a.header("etag").empty());
    etags.insert(a.header("etag"));
    // The page runs only its own script: the policy goes with the HTML.
    const bool html = std::string(c.type).starts_with("text/html");
    // Compares two truths, so it fails both when HTML lacks the policy and when another type
    // carries it.
    EXPECT_EQ(a.header("content-security-policy").find("script-src 'self'") != std::string::npos, html);
  }
  EXPECT_EQ(etags.size(), 4u) << "one validator per file";
}

TEST_F(StatusPageTest, NothingButTheFolderFilesIsServed) {
  // Each names no file of the folder: another kind, hidden, below it, above it (plain or encoded), or not quite the
  // name. Paths outside /status/ stay the API's.
  std::vector<std::string> targets{"/status/notes.md",
                                   "/status/.hidden.js",
                                   "/status/sub/inner.js",
                                   "/status/sub",
                                   "/status/sub/",
                                   "/status/../secret.txt",
                                   "/status/..%2fsecret.txt",
                                   "/status/%2e%2e/secret.txt",
                                   "/status/%2E%2E%2Fsecret.txt",
                                   "/status/./status.js",
                                   "/status//status.js",
                                   "/status/status.js/",
                                   "/status/STATUS.JS",
                                   "/status/status.js%00",
                                   "/status/status.js.",
                                   "/status/..",
                                   "/status/nothing.js",
                                   "/status/../../../../etc/passwd"};
  // At 303 characters this name is longer than the 255 bytes common file systems allow, and it
  // must still end as a plain 404.
  targets.push_back("/status/" + std::string(300, 'a') + ".js");
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const Answer a = raw(port_, "GET", target);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body.find("outside the folder"), std::string::npos);
    // Shows that the page itself refused: a missing file under /status/ must not be cached, while
    // the served files answer "no-cache".
    EXPECT_EQ(a.header("cache-control"), "no-store");
  }
  // These must fall through to the API, which the JSON body proves. "/statusx" shows that the
  // prefix needs its slash, and the doubled slash in front must not be folded into one.
  for (const char* target : {"/index.html", "//status/status.js", "/secret.txt", "/statusx"}) {
    SCOPED_TRACE(target);
    const Answer a = raw(port_, "GET", target);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, R"({"error":"no such endpoint"})");
  }
  // The game's own endpoints and the health check are where they were.
  EXPECT_EQ(raw(port_, "GET", "/players/getschools").status, 200);
  EXPECT_EQ(raw(port_, "GET", "/healthz").body, "ok\n");
}

TEST_F(StatusPageTest, GetAndHeadOnlyAndRevalidationAnswers304) {
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    const Answer a = raw(port_, method, "/status/status.js");
    EXPECT_EQ(a.status, 405) << method;
    EXPECT_EQ(a.header("allow"), "GET, HEAD") << method;
  }
  const Answer got = raw(port_, "GET", "/status/style.css");
  const Answer head = raw(port_, "HEAD", "/status/style.css");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // HEAD must announce the length GET would send, here 25 bytes, although its own body is empty.
  EXPECT_EQ(head.header("content-length"), std::to_string(got.body.size()));
  EXPECT_EQ(head.header("etag"), got.header("etag"));

  const std::string etag = got.header("etag");
  struct Case {
    std::string if_none_match;
    int status;
  };
  // The tag already includes its quotes, so "W/" can go straight in front of it. A match may be
  // weak, stand anywhere in a list or be "*"; a different tag gets the full file.
  const Case cases[] = {
      {etag, 304}, {"W/" + etag, 304}, {"\"other\", " + etag, 304}, {"*", 304}, {"\"other\"", 200}, {"", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.if_none_match);
    const Answer a = raw(port_, "GET", "/status/style.css", "If-None-Match: " + c.if_none_match + "\r\n");
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.header("etag"), etag);
    EXPECT_EQ(a.header("cache-control"), "no-cache");
    if (c.status == 304) {
      EXPECT_EQ(a.body, "");
      EXPECT_EQ(a.header("content-length"), "") << "a 304 carries no length of its own";
    }
  }
}

TEST_F(StatusPageTest, BattlesListTheLastTwentyWithNamesSchoolAndWinnerOnly) {
  auto rows = store_->begin(store::Mode::Read)->query("SELECT id, name FROM schools ORDER BY id LIMIT 1");
  // The id and name come from the store, so the test does not depend on which school the seed puts
  // first.
  const int school = static_cast<int>(rows.at(0).i(0));
  const std::string school_name = rows.at(0).s(1);
  // Seeded players 1 and 2 (Budi, Sari); a defender of id 0 and one that no longer resolves have no name.
  for (int k = 0; k < 23; ++k) battle(1, 2, k % 2, 0, "2026-12-25 10:00:" + std::to_string(10 + k));
  // These two rows follow the 23 from the loop, making 25, so the oldest five drop off the list of
  // 20. This one becomes list[1] and the next becomes list[0].
  battle(2, 1, 1, school, "2026-12-25 11:00:00");
  battle(1, 0, 0, 0, "2026-12-25 11:00:01");

  Answer a = raw(port_, "GET", status::kBattlesPath);
  // The fatal checks guard what follows: an error body might not parse, and a shorter list could
  // not be indexed.
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(a.header("cache-control"), "no-store");
  auto list = nlohmann::json::parse(a.body).at("battles");
  ASSERT_EQ(list.size(), 20u);
  // Compared as a whole set, so an extra field in the public list fails the test just as a missing
  // one does.
  const std::set<std::string> keys{"id", "date", "attacker", "defender", "school", "winner", "replay"};
  for (const auto& b : list) {
    std::set<std::string> got;
    for (const auto& [k, v] : b.items()) got.insert(k);
    EXPECT_EQ(got, keys) << b.dump();
    EXPECT_EQ(b["replay"], "") << "no replay link unless the operator made replays public";
  }
  // The strict comparison also rules out a battle listed twice.
  for (std::size_t k = 1; k < list.size(); ++k) EXPECT_GT(list[k - 1]["id"], list[k]["id"]) << "the newest first";
  EXPECT_EQ(list[0]["attacker"], "Budi");
  EXPECT_EQ(list[0]["defender"], "");
  // This row was stored with result 0, which means the defender won; the next one has result 1.
  EXPECT_EQ(list[0]["winner"], "defender");
  EXPECT_EQ(list[1]["attacker"], "Sari");
  EXPECT_EQ(list[1]["defender"], "Budi");
  EXPECT_EQ(list[1]["school"], school_name);
  EXPECT_EQ(list[1]["winner"], "attacker");
  EXPECT_EQ(list[1]["date"], "2026-12-25 11:00:00");
  // The newest row of the loop, stored with school id 0, which has no name.
  EXPECT_EQ(list[2]["school"], "");

  // With public replays, the hook's address for each battle that has one.
  replays_ = true;
  list = nlohmann::json::parse(raw(port_, "GET", status::kBattlesPath).body).at("battles");
  for (const auto& b : list)
    EXPECT_EQ(b["replay"], b["id"].get<int>() % 2 == 0 ? "/replays/" + std::to_string(b["id"].get<int>()) : "");
}

TEST(StatusPageFolder, AFolderWithoutAnIndexOrMissingIsRefused) {
  TempDir dir{"brawl-status-"};
  auto store = store::open_store("sqlite:" + (dir.path / "s.db").string());
  status::StatusOptions so;
  // One folder goes through three states: missing, present without an index, and complete. Each
  // state needs a new StatusPage, as the constructor is what throws.
  so.dir = dir.path / "missing";
  EXPECT_THROW(status::StatusPage(*store, so), std::runtime_error);
  so.dir = dir.path / "web";
  // write() also creates the folder, so the refusal that follows is due to the absent index alone.
  write(so.dir / "style.css", "");
  EXPECT_THROW(status::StatusPage(*store, so), std::runtime_error);
  write(so.dir / "index.html", "");
  // Both files are empty, so the count shows that a file needs no content to be accepted.
  EXPECT_EQ(status::StatusPage(*store, so).files(), 2u);
}

TEST(StatusPageFolder, AProgramOfTheBuildTreeServesTheSourceTreePage) {
  // This test program lives in the build tree, which has no share/brawl/web of its own.
  EXPECT_EQ(status::default_web_dir(), fs::path(BRAWL_SOURCE_DIR) / "web" / "status");
}

}  // namespace
}  // namespace brawl
