// `brawl autoplay --until menu` as a separate process against the stub server: sign-up, then a returning player.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support_net/stub_server.h"
#include "support/scratch.h"

using brawl::testing::TempDir;

namespace brawl {
namespace {

using testing::StubReply;
using testing::StubServer;

// `status` stays -1 when the program could not be started or gave no exit status, so it matches
// none of the values the tests expect.
struct ProgramRun {
  int status = -1;
  std::string output;
};

// Runs the command through the shell, which resolves the quotes in `args`; 2>&1 puts error lines
// into the same output. The options go ahead of the subcommand.
ProgramRun Autoplay(const std::string& args) {
  ProgramRun r;
  std::string cmd = std::string(BRAWL_PROGRAM) + " " + args + " autoplay --until menu 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  // Called only after reading to the end, as a program facing a full pipe would wait forever. It
  // returns a wait status, which still has to be unpacked.
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Both runs share one data directory and one stub, so the second can know player 31 only from what
// the first stored.
TEST(AutoplayTest, SignsUpOnceThenComesBackAsTheStoredPlayer) {
  StubServer stub;
  stub.Reply(
      "/players/signup",
      StubReply::Json(R"({"id":31,"name":"Budi Santoso","email":"{form:email}","password":"Zz9Zz9Zz","coin":300})")
          .WithHeader("Set-Cookie", "brawl_session=00ff00ff; Path=/; HttpOnly; Max-Age=600"));
  stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[{"id":31,"name":"Budi Santoso","coin":300}]})"));
  // 280 differs from the 300 given at sign-up, which lets the second run prove that it shows the
  // fetched balance and not the stored one.
  stub.Reply("/players/getplayer", StubReply::Json(R"({"id":31,"name":"Budi Santoso","coin":280})"));
  TempDir dir;
  const std::string args =
      "--server " + stub.url() + " --data-dir " + dir.path.string() + " --name 'Budi Santoso' --seed 7";

  ProgramRun first = Autoplay("-q " + args);
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find("main menu reached (signed up)"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("player_id: 31\nplayer_name: Budi Santoso\nplayer_coin: 300"), std::string::npos)
      << first.output;
  auto signup = stub.requestsTo("/players/signup");
  // ASSERT, because the next line indexes the list.
  ASSERT_EQ(signup.size(), 1u);
  EXPECT_EQ(signup[0].Field("name"), "Budi Santoso");
  // Without a stored player the ranking is asked for with id 0; the second run below must send 31.
  EXPECT_EQ(stub.requestsTo("/players/gettoprank").at(0).query, "id=0");

  // Forgets the first run's requests, so the counts below belong to the second alone.
  stub.ClearRequests();
  ProgramRun second = Autoplay(args);  // not quiet: the log must not show the password either
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_NE(second.output.find("main menu reached (returning player)"), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("player_coin: 280"), std::string::npos) << second.output;
  EXPECT_EQ(second.output.find("Zz9Zz9Zz"), std::string::npos) << second.output;
  EXPECT_EQ(stub.CountTo("/players/signup"), 0);
  EXPECT_EQ(stub.requestsTo("/players/gettoprank").at(0).query, "id=31");
  auto fetch = stub.requestsTo("/players/getplayer");
  ASSERT_EQ(fetch.size(), 1u);
  EXPECT_EQ(fetch[0].Field("player_id"), "31");
  // Only the name and value are sent back, without Path, HttpOnly or Max-Age.
  EXPECT_EQ(fetch[0].Header("Cookie"), "brawl_session=00ff00ff");  // the session came back from storage
}

TEST(AutoplayTest, FailedSignUpEndsWithAOneLineReason) {
  StubServer stub;
  stub.Reply("/players/signup", StubReply::Status(503, "down"));
  TempDir dir;
  ProgramRun r = Autoplay("-q --server " + stub.url() + " --data-dir " + dir.path.string());
  EXPECT_EQ(r.status, 1) << r.output;
  // The newline right after the URL shows that nothing is added when the body, here the plain text
  // "down", holds no JSON error.
  EXPECT_NE(r.output.find("brawl: sign-up failed: HTTP 503 from " + stub.url() + "/players/signup\n"),
            std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace brawl
