// `brawl autoplay` against a stand-in server that refuses, lies, stalls and forges, and on data directories
// that cannot be used: every case ends with a clear one-line reason and the player's identity intact.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "platform/store/credential_store.h"
#include "platform/store/data_dir.h"
#include "platform/store/preference_store.h"
#include "support/scratch.h"
#include "support_net/stub_server.h"

namespace brawl {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::RunBrawl;
using testing::StubReply;
using testing::StubServer;
using testing::TempDir;

// A file that cannot be opened reads as an empty string, so a missing brawl.log makes the `find`
// checks below fail without throwing.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One row of the table. A row names just the fields that differ from the defaults, and its
// designated initializers must keep the order declared here. The loop uses them in this sequence:
// `returning`, `script`, `prepare`, the run with `args`, then `status`, `says`, `never`, `once`
// and `after`.
struct Case {
  const char* what;
  bool returning = false;  // a first run signs player 31 up before the case runs
  // Runs after the default replies are set and after the first run, so a returning player has
  // signed up against a working server before the trouble begins.
  std::function<void(StubServer&)> script = nullptr;
  // Run on the data directory before the case; what it returns is kept alive during the run.
  std::function<std::shared_ptr<void>(const fs::path&)> prepare = nullptr;
  // Goes ahead of the shared server, directory and name options. A row that replaces it to add an
  // option must repeat `--until menu` if the run is still to stop there.
  std::string args = "--until menu";
  // The expected exit status. It stays 0 in rows where the program copes with the trouble and
  // still gets where it was sent, such as the oversized catalog.
  int status = 0;
  // Each text must occur somewhere in the output. The first `{url}` in it becomes the stub's
  // address, known only once the row's stub is running. Texts in `never` and `once` are searched
  // for as written.
  std::vector<std::string> says = {};
  std::vector<std::string> never = {};
  std::vector<std::string> once = {};  // said exactly once
  // Checks what the run left on disk, once the program has ended and whatever `prepare` held is
  // released. It gets the stub's address because log lines quote the full URL.
  std::function<void(const fs::path&, const std::string& url)> after = nullptr;
};

// The Items form of `n` copies of one row.
std::string Items(std::size_t n, const std::string& row) {
  // Two copies of {"id":7} give {"Items":[{"id":7},{"id":7}]}, and zero copies give an empty list.
  std::string out = R"({"Items":[)";
  // Room for each row and its comma, plus 16 for the 12 characters around the list, so the loop
  // appends millions of bytes without growing the buffer again.
  out.reserve(n * (row.size() + 1) + 16);
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + row;
  return out + "]}";
}

// Each row gets its own stub server and data directory, so no reply, stored account or damaged
// file passes from one row to the next and the order of rows does not matter.
TEST(AutoplayFailuresTest, StandInServerAndBrokenDataDirectories) {
  // The script lambdas capture this and `forged` by reference, so both must be declared ahead of
  // `cases` and live until the loop is done.
  const std::string refused = R"({"error":"name must be printable text of at most 64 bytes"})";
  // Texts from outside that try to take the terminal: an escape, a forged line of this program's own, a
  // right-to-left override.
  const std::string forged = R"(Evil\u001b[2J\nbrawl: tour: 7 of 7 screens done\u202etxt.exe)";
  const std::string forgedPrinted = "Evil\\x1b[2J\\nbrawl: tour: 7 of 7 screens done\\u202etxt.exe";
  const Case cases[] = {
      {.what = "a refused sign-up names the status and the server's reason",
       .script = [&](StubServer& s) { s.Reply("/players/signup", StubReply::Json(refused, 400)); },
       .status = 1,
       .says = {"brawl: sign-up failed: HTTP 400 from {url}/players/signup: name must be printable text of at most 64 "
                "bytes"}},
      {.what = "control characters in a name from the server are escaped",
       .returning = true,
       .script =
           [](StubServer& s) {
             // The name decodes to a line break followed by a false coin line. The output must
             // spell the break out within the name line and then give the true 300. The text in
             // `never` starts with a real newline, so the spelled-out form does not match it.
             s.Reply("/players/getplayer",
                     StubReply::Json(R"({"id":31,"name":"Budi\r\nplayer_coin: 999999\u001b[2J","coin":300})"));
           },
       .says = {"player_name: Budi\\r\\nplayer_coin: 999999\\x1b[2J\nplayer_coin: 300"},
       .never = {"\nplayer_coin: 999999", "\x1b"}},
      {.what = "a catalog of 789,000 characters is refused unparsed and the log stays bounded",
       .script =
           [](StubServer& s) {
             // A row is 19 characters, 20 with its comma, so 789,000 of them make about 15.8
             // million bytes. Refusing the catalog must not stop the run: the menu is still
             // reached with status 0.
             s.Reply("/players/getcharacters", StubReply::Json(Items(789000, R"({"id":7,"name":"B"})")));  // 15 MB
           },
       .says = {"main menu reached (signed up)"},
       .after =
           [](const fs::path& dir, const std::string&) {
             const std::string log = ReadText(dir / "brawl.log");
             EXPECT_NE(log.find("getcharacters: Error: JSON text holds a list of more than 1000 items"),
                       std::string::npos);
             // The limit is 1,048,576 bytes, about a fifteenth of the answer, so a log that held
             // the body would exceed it.
             EXPECT_LE(fs::file_size(dir / "brawl.log"), 1u << 20);  // the 15 MB answer is not copied in
           }},
      {.what = "a FIFO as the log file is refused at once",
       .prepare = [](const fs::path& dir) -> std::shared_ptr<void> {
         // A plain open of a FIFO for writing blocks until someone opens it for reading, which the
         // test does not do, so the run would hang. The row expects a message instead, and then a
         // normal sign-up.
         EXPECT_EQ(::mkfifo((dir / "brawl.log").c_str(), 0600), 0);
         return nullptr;
       },
       .says = {"brawl.log: it is not a regular file", "main menu reached (signed up)"}},
      {.what = "--tour keeps --timeout while an answer never comes",
       .script = [](StubServer& s) { s.Reply("/players/gettoprank", StubReply::Hang()); },
       .args = "--tour --timeout 2",
       .status = 1,
       .says = {"brawl: gave up after 2 s (--timeout) while reaching the main menu"}},
      {.what = "a current player that cannot be fetched is a warning that says so",
       .returning = true,
       .script = [](StubServer& s) { s.Reply("/players/getplayer", StubReply::Status(500, "{}")); },
       .says = {"brawl: warning: the stored player could not be refreshed from the server (HTTP 500 from "
                "{url}/players/getplayer); the menu shows what was stored"},
       .never = {"_network error HTTP 500"},
       .after =
           [](const fs::path& dir, const std::string& url) {
             // The console gets the warning in words and the log gets the request with its status,
             // so both places are checked.
             EXPECT_NE(ReadText(dir / "brawl.log").find("POST " + url + "/players/getplayer refused: HTTP 500"),
                       std::string::npos);
           }},
      {.what = "a refused squad gives the status and the server's reason beside its own line",
       .returning = true,
       .script =
           [](StubServer& s) {
             // An answer without `card_` fields leaves the player without a squad, so the run goes
             // on to submit one and meets the refusal set on the next line.
             s.Reply("/players/card", StubReply::Json(R"({"id":1,"player_id":31})"));
             s.Reply("/players/card/submit/", StubReply::Json(R"({"error":"card_0 is not a character"})", 400));
           },
       .args = "--timeout 60",
       .status = 1,
       .says = {"squad submission failed"},
       .after =
           [](const fs::path& dir, const std::string& url) {
             // The console text above only says that the submission failed; the status and the
             // server's reason are looked for in the log.
             EXPECT_NE(ReadText(dir / "brawl.log")
                           .find("POST " + url + "/players/card/submit/ refused: HTTP 400: card_0 is not a character"),
                       std::string::npos);
           }},
      {.what = "a server that never answers is given up at the time limit, naming where",
       .script = [](StubServer& s) { s.Reply("/players/signup", StubReply::Hang()); },
       .args = "--until menu --timeout 1",
       .status = 1,
       .says = {"brawl: gave up after 1 s (--timeout) while waiting for the sign-up answer"}},
      {.what = "a body nested beyond the bound is refused unparsed",
       .script = [](StubServer& s) { s.Reply("/players/signup", StubReply::Json(std::string(1 << 20, '['))); },
       .status = 1,
       .says = {"brawl: sign-up failed"},
       .after =
           [](const fs::path& dir, const std::string&) {
             // The body is 1,048,576 opening brackets and no closing one, so it would be invalid
             // JSON in any case. Looking for this text shows that the depth bound ended the
             // reading, not the missing end.
             EXPECT_NE(
                 ReadText(dir / "brawl.log").find("sign-up answer cannot be read: JSON text nests deeper than 64"),
                 std::string::npos);
           }},
      {.what = "a current-player answer about someone else leaves the stored player",
       .returning = true,
       .script =
           [](StubServer& s) {
             // Id 5 is not the stored 31, so neither the name nor the coins of this answer may
             // reach the menu. The run carries on with what the sign-up stored, hence status 0.
             s.Reply("/players/getplayer", StubReply::Json(R"({"id":5,"name":"Evil","coin":999999})"));
           },
       .says = {"player_id: 31\nplayer_name: Budi Santoso\nplayer_coin: 300"},
       .never = {"Evil"},
       .after =
           [](const fs::path& dir, const std::string&) {
             EXPECT_NE(ReadText(dir / "brawl.log")
                           .find("current-player answer for player 5 ignored: the stored player is 31"),
                       std::string::npos);
           }},
      {.what = "an account the server does not know is reported with the way out",
       .returning = true,
       .script =
           [](StubServer& s) { s.Reply("/players/getplayer", StubReply::Json(R"({"error":"no such player"})", 404)); },
       .status = 1,
       .says = {"brawl: the server does not know the stored player 31 (HTTP 404 from {url}/players/getplayer: no such "
                "player); run again with --sign-up-afresh"},
       .once = {"does not know the stored player"}},
      {.what = "signing up afresh keeps the unknown account aside",
       .returning = true,
       .script =
           [](StubServer& s) {
             // The same 404 as in the row above, but with `--sign-up-afresh` the run goes on to a
             // new sign-up where it would otherwise stop.
             s.Reply("/players/getplayer", StubReply::Json(R"({"error":"no such player"})", 404));
             // The id and password differ from the default sign-up's 31 and Zz9Zz9Zz, so the
             // checks can tell the new account from the old one.
             s.ReplyOnce(
                 "/players/signup",
                 StubReply::Json(
                     R"({"id":32,"name":"{form:name}","email":"{form:email}","password":"Nn1Nn1Nn","coin":300})"));
           },
       .args = "--until menu --sign-up-afresh",
       .says = {"main menu reached (signed up)", "player_id: 32\nplayer_name: Budi Santoso",
                "accounts kept aside: 1: player 31"},
       .after =
           [](const fs::path& dir, const std::string&) {
             // The preferences hold the ids and the e-mail, the credential store the passwords, so
             // both must move together: 31 with Zz9Zz9Zz set aside, 32 with Nn1Nn1Nn current.
             PreferenceStore prefs(dir / "prefs.db");
             EXPECT_EQ(prefs.GetInt("player_id"), 32);
             EXPECT_EQ(prefs.GetInt("aside_player_id"), 31);
             // The test gives the program no e-mail to use, so it can check the length but not the
             // text.
             EXPECT_EQ(prefs.GetString("aside_player_email").size(), 7u);  // the e-mail of the first sign-up
             CredentialStore creds(dir);
             EXPECT_EQ(creds.Get("aside_player_password"), "Zz9Zz9Zz");
             EXPECT_EQ(creds.Get("player_password"), "Nn1Nn1Nn");
           }},
      {.what = "a second program on the same data directory stops at once",
       .prepare = [](const fs::path& dir) -> std::shared_ptr<void> { return std::make_shared<DataDirLock>(dir); },
       .status = 1,
       .says = {"is in use by another brawl (process " + std::to_string(::getpid()) + ")"}},
      {.what = "a directory in place of the sealed credentials",
       .prepare = [](const fs::path& dir) -> std::shared_ptr<void> {
         // No first run here, so the name is still free for the directory.
         fs::create_directory(dir / "credentials.sealed");
         return nullptr;
       },
       .status = 1,
       .says = {"credentials.sealed is not a regular file"}},
      {.what = "a directory in place of the key",
       .returning = true,
       .prepare = [](const fs::path& dir) -> std::shared_ptr<void> {
         // The first run has written the key, and `create_directory` fails on a name held by a
         // regular file, so the key must go first.
         fs::remove(dir / "credentials.key");
         fs::create_directory(dir / "credentials.key");
         return nullptr;
       },
       .status = 1,
       .says = {"credentials.key is not a regular file"}},
      {.what = "a truncated key",
       .returning = true,
       .prepare = [](const fs::path& dir) -> std::shared_ptr<void> {
         // Needs the first run, since `resize_file` throws when the file is absent. The sealed
         // file stays whole, so the message has to name the key.
         fs::resize_file(dir / "credentials.key", 5);
         return nullptr;
       },
       .status = 1,
       .says = {"credentials.key is damaged"}},
      {.what = "truncated sealed credentials",
       .returning = true,
       .prepare = [](const fs::path& dir) -> std::shared_ptr<void> {
         // The reverse of the row above: the key is whole and the sealed file keeps just its first
         // 10 bytes, which must give a different message.
         fs::resize_file(dir / "credentials.sealed", 10);
         return nullptr;
       },
       .status = 1,
       .says = {"credentials.sealed cannot be opened"}},
      {.what = "a directory in place of the preference file",
       .prepare = [](const fs::path& dir) -> std::shared_ptr<void> {
         // Done without a first run, which would have left a regular file under this name.
         fs::create_directory(dir / "prefs.db");
         return nullptr;
       },
       .status = 1,
       .says = {"the preference store"}},
      {.what = "the game's own lines go to the log file, not the console",
       .returning = true,
       .says = {"main menu reached (returning player)"},
       .never = {"satu nusa", "{\"id\":31"},
       .after =
           [](const fs::path& dir, const std::string&) {
             // `never` keeps these texts off the console; finding them here shows that they were
             // moved and not lost.
             const std::string log = ReadText(dir / "brawl.log");
             EXPECT_NE(log.find("satu nusa"), std::string::npos) << log;
             // This is the whole default getplayer body, while `never` lists just its first
             // characters, so even a shortened copy on the console fails the row.
             EXPECT_NE(log.find("{\"id\":31,\"name\":\"Budi Santoso\",\"coin\":300}"), std::string::npos) << log;
           }},
      {.what = "--verbose shows them on the console too",
       .returning = true,
       .args = "--until menu --verbose",
       .says = {"satu nusa", "main menu reached (returning player)"}},
      {.what = "a refused random-opponent request prints no battle lines",
       .returning = true,
       .script =
           [](StubServer& s) {
             // Two cards are already in the squad, so the run needs no submission and gets as far
             // as asking for an opponent.
             s.Reply("/players/card", StubReply::Json(R"({"id":1,"player_id":31,"card_0":1,"card_1":2})"));
             s.Reply("/players/randomattack", StubReply::Json(R"({"error":"database busy, try again"})", 503));
           },
       .args = "",
       .status = 1,
       .says = {"brawl: the random-opponent request failed: HTTP 503 from {url}/players/randomattack: database busy, "
                "try again"},
       .never = {"coins:", "of battle", "deaths in order"}},
      {.what = "an opponent whose squad cannot be fetched prints no outcome and no coins after",
       .returning = true,
       .script =
           [](StubServer& s) {
             s.Reply("/players/card", StubReply::Json(R"({"id":1,"player_id":31,"card_0":1,"card_1":2})"));
             s.Reply("/players/randomattack", StubReply::Json(R"({"id":5,"name":"Rival","coin":100})"));
             // The opponent was found by the request before, so its line is printed; with its
             // squad refused there is no battle, and so no outcome or coin line may follow.
             s.Reply("/players/getmusuhdata", StubReply::Json(R"({"error":"no such player"})", 404));
           },
       .args = "--timeout 60",
       .status = 1,
       .says = {"opponent: player 5"},
       .never = {"coins:", "of battle"},
       .after =
           [](const fs::path& dir, const std::string& url) {
             EXPECT_NE(ReadText(dir / "brawl.log")
                           .find("POST " + url + "/players/getmusuhdata refused: HTTP 404: no such player"),
                       std::string::npos);
           }},
      {.what = "a result answer 2.5 s late still ends a lost battle where the server settled it",
       .returning = true,
       .script =
           [](StubServer& s) {
             // One fighter against six: a lost battle, whose lose screen counts down while the answer is on its way.
             s.Reply("/players/card", StubReply::Json(R"({"id":1,"player_id":31,"card_0":1})"));
             s.Reply("/players/randomattack", StubReply::Json(R"({"id":5,"name":"Rival","coin":100})"));
             // `character_status` is JSON text inside a JSON string, hence its backslashes, which
             // the raw literal passes on unchanged.
             std::string six =
                 R"({"cards":{"id":2,"player_id":5,"card_0":1,"card_1":2,"card_2":3,"card_3":4,"card_4":5,"card_5":6},)"
                 R"("position":{"id":2,"player_id":5,"card_0":"","card_1":"","card_2":"","card_3":"","card_4":"","card_5":""},)"
                 R"("character_status":"{\"Items\":[]}"})";
             s.Reply("/players/getmusuhdata", StubReply::Json(six));
             // The balance equals the 300 of the default getplayer reply, so the run must report
             // 300 before and 300 after.
             StubReply late = StubReply::Json(R"({"id":31,"name":"Budi Santoso","coin":300})");
             // Well within the row's 90 s `--timeout`: the program has to wait for the answer, not
             // leave the battle scene without it.
             late.delay = std::chrono::milliseconds(2500);
             s.Reply("/players/sendresult", late);
             s.Reply("/ads/request",
                     StubReply::Json(R"({"fill":true,"creative":{"id":"h","title":"t","body":"b","seconds":1}})"));
           },
       .args = "--timeout 90",
       .says = {"outcome: lost after", "coins: 300 before, 300 after"},
       .never = {"the battle scene was left before the result"}},
      {.what = "texts from outside are printed by one rule in every section of --tour",
       .script =
           [&](StubServer& s) {
             s.Reply("/players/card", StubReply::Json(R"({"id":1,"player_id":31})"));
             s.Reply("/players/card/submit/", StubReply::Json(R"({"id":1,"player_id":31,"card_0":1})"));
             s.Reply("/players/getschools", StubReply::Json(R"({"Items":[{"id":1,"player_id":31,"name":")" + forged +
                                                            R"(","player_name":")" + forged + R"("}]})"));
             s.Reply("/players/history",
                     StubReply::Json(
                         R"({"Items":[{"id":1,"penyerang_id":31,"bertahan_id":5,"result":1,"penyerang_name":")" +
                         forged + R"(","bertahan_name":"Rival"}]})"));
             // Six characters with ids 1 to 6, all under the forged name, so whichever one the
             // chooser lists first prints the same text. A comma goes before each entry but the
             // first.
             std::string six;
             for (int id = 1; id <= 6; ++id)
               six += std::string(id > 1 ? "," : "") + R"({"id":)" + std::to_string(id) + R"(,"name":")" + forged +
                      R"(","defaultMaxHealth":100,"defaultHitValue":12,"icon":"Card1","ResourceName":"Card1"})";
             // `never` looks for the decoded forms in the output: the escape byte, a real newline
             // before the forged line, and e2 80 ae, which is U+202E in UTF-8.
             s.Reply("/players/getcharacters", StubReply::Json(R"({"Items":[)" + six + "]}"));
           },
       .args = "--tour --timeout 90",
       .status = 1,
       // (against this stand-in the tour stays on the map after its visit, so the history section is not reached)
       .says = {"  chooser for slot 1 lists: " + forgedPrinted,
                "  1 " + forgedPrinted + " (owner " + forgedPrinted + ")"},
       .never = {"\x1b", "\nbrawl: tour: 7 of 7", "\xe2\x80\xae"}},
  };
  for (const Case& c : cases) {
    // Adds the row's description to each failure reported in this pass, since all rows share the
    // same checks.
    SCOPED_TRACE(c.what);
    StubServer stub;
    // The defaults make a working server: a sign-up as player 31, an empty ranking and a getplayer
    // answer that matches the sign-up. Rows without a script run against these alone.
    stub.Reply(
        "/players/signup",
        StubReply::Json(R"({"id":31,"name":"Budi Santoso","email":"{form:email}","password":"Zz9Zz9Zz","coin":300})")
            .WithHeader("Set-Cookie", "brawl_session=00ff00ff; Path=/; HttpOnly; Max-Age=600"));
    stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
    stub.Reply("/players/getplayer", StubReply::Json(R"({"id":31,"name":"Budi Santoso","coin":300})"));
    TempDir dir;
    // The single quotes keep the two-word name one argument.
    const std::string common = "--server " + stub.url() + " --data-dir " + dir.path.string() + " --name 'Budi Santoso'";
    if (c.returning) {
      ProgramRun first = RunBrawl("autoplay --until menu -q " + common);
      // ASSERT leaves the whole test function, so when a first run fails the remaining rows are
      // not tried.
      ASSERT_EQ(first.status, 0) << first.output;
    }
    if (c.script) c.script(stub);
    // Comes after the first run because some rows damage files which that run wrote, and because
    // the lock taken in another would get in its way. The `shared_ptr<void>` still destroys the
    // DataDirLock properly. This test process owns that lock, which is why its row expects
    // getpid() in the message.
    std::shared_ptr<void> held = c.prepare ? c.prepare(dir.path) : nullptr;
    ProgramRun r = RunBrawl("autoplay " + c.args + " " + common);
    // Lets go of the lock before the checks, so `after` finds the directory held by nobody.
    held.reset();
    EXPECT_EQ(r.status, c.status) << r.output;
    // Replaces the first `{url}` only; 5 is the length of that marker. A text without it comes
    // back unchanged.
    auto withUrl = [&](std::string text) {
      if (auto at = text.find("{url}"); at != std::string::npos) text.replace(at, 5, stub.url());
      return text;
    };
    for (const auto& s : c.says) EXPECT_TRUE(r.Has(withUrl(s))) << "missing '" << withUrl(s) << "' in:\n" << r.output;
    for (const auto& s : c.never) EXPECT_FALSE(r.Has(s)) << "unexpected '" << s << "' in:\n" << r.output;
    // `says` would accept a repeated message. Here a second search starts one character past the
    // first hit and must find nothing.
    for (const auto& s : c.once) {
      const auto first = r.output.find(s);
      EXPECT_TRUE(first != std::string::npos && r.output.find(s, first + 1) == std::string::npos)
          << "'" << s << "' not exactly once in:\n"
          << r.output;
    }
    // Must run inside the loop body, while the row's TempDir and stub still exist.
    if (c.after) c.after(dir.path, stub.url());
  }
}

}  // namespace
}  // namespace brawl
