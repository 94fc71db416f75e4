// The command line of `brawl`: common options on either side of the subcommand, help, unknown names, values.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"
#include "support/scratch.h"
#include "support_net/stub_server.h"

namespace brawl {
namespace {

using testing::RunBrawl;
using testing::StubReply;
using testing::StubServer;
using testing::TempDir;

// Runs `brawl` through RunBrawl with one argument string at a time and judges it by its exit
// status and by fragments of what it prints. The first test walks a table of command lines, nearly
// all refusals with status 2; the second reads the help of `autoplay`; the last lets the program
// sign up with a loopback StubServer and then reads what the stub received. The tests share no
// state, and the stub's replies have to be set before the program starts, since it asks for them
// while it runs.
TEST(CommandLineTest, RefusesBadValuesAndNamesWhatIsWrong) {
  struct Case {
    // Quoted as for a shell: `--server ''` hands over an empty value, while an empty string here
    // means no arguments at all.
    std::string args;
    int status;
    // Has to occur somewhere in the output, so the text around it may change freely.
    std::string says;
  };
  // One row checks one fragment, hence the repeated `autoplay --help`. Several values sit just
  // past a limit: 18446744073709551616 is 2^64 and is refused as a seed, while the last row
  // accepts 2^64 - 1. The rows for nan and inf matter because nan compares false with every
  // number, so a bare "not above 0" test written as `<= 0` would let it in.
  const Case cases[] = {
      {"autoplay --help", 0, "--data-dir"},
      {"autoplay --help", 0, "--server"},
      {"autoplay --help", 0, "--timeout"},
      {"help", 0, "autoplay"},
      {"nosuch", 2, "unknown subcommand 'nosuch' (known: play, autoplay, simulate, replay, demo, help)"},
      {"", 2, "a subcommand is required"},
      {"--bogus autoplay", 2, "unknown option '--bogus'"},
      {"autoplay --bogus", 2, "--bogus"},
      {"--seed -1 autoplay", 2, "the seed must be a whole number"},
      {"autoplay --seed 18446744073709551616", 2, "the seed must be a whole number"},
      {"autoplay --seed 12abc", 2, "the seed must be a whole number"},
      {"--server '' autoplay", 2, "the server URL is empty"},
      {"autoplay --server file:///etc", 2, "must start with http:// or https://"},
      {"autoplay --server http://", 2, "names no host"},
      {"autoplay --server http://127.0.0.1:99999", 2, "port must be a number from 1 to 65535 (got '99999')"},
      {"autoplay --server http://127.0.0.1:0/", 2, "port must be a number from 1 to 65535 (got '0')"},
      {"autoplay --server http://127.0.0.1:/", 2, "port must be a number from 1 to 65535 (got '')"},
      {"autoplay --server http://[::1]:70000", 2, "port must be a number from 1 to 65535 (got '70000')"},
      {"autoplay --tour --lobby", 2, "--tour excludes --lobby"},
      {"--data-dir '' autoplay", 2, "it is empty"},
      {"demo --seconds nan", 2, "expected seconds above 0"},
      {"demo --seconds inf", 2, "expected seconds above 0"},
      {"demo --seconds 1e9", 2, "expected seconds above 0"},
      {"demo --seconds 0", 2, "expected seconds above 0"},
      {"autoplay --timeout -5", 2, "expected seconds above 0"},
      {"replay", 2, "give one replay FILE, --check DIR or --check-server URL"},
      {"replay x.json --check /tmp", 2, "give one replay FILE, --check DIR or --check-server URL"},
      {"replay --check /tmp --check-server http://127.0.0.1:3000", 2, "--check excludes --check-server"},
      {"replay --check-server ftp://127.0.0.1", 2, "must start with http:// or https://"},
      {"replay --window --check /tmp", 2, "--check excludes --window"},
      {"replay --window /etc/hostname", 2, "not a replay"},
      {"replay --window x.json --size 10x10", 2, "expected WIDTHxHEIGHT"},
      {"replay /nonexistent.json", 2, "not a file"},
      {"replay /etc/hostname", 2, "not a replay"},
      {"-q demo --seconds 0.5", 0, "demo done"},
      {"demo -q --seconds 0.5 --seed 18446744073709551615", 0, "demo done"},
  };
  for (const Case& c : cases) {
    auto r = RunBrawl(c.args);
    // EXPECT rather than ASSERT, so one failing row does not hide those after it; the arguments
    // are streamed because they alone tell which row failed.
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_TRUE(r.Has(c.says)) << c.args << " should say '" << c.says << "':\n" << r.output;
  }
}

TEST(CommandLineTest, CoinOptionsSayWhereGrantsGo) {
  auto r = RunBrawl("autoplay --help");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.Has("Coin service host (default: the game server's host)")) << r.output;
  EXPECT_FALSE(r.Has("not contacted by this build yet")) << r.output;
}

TEST(CommandLineTest, CommonOptionsWorkAfterTheSubcommandToo) {
  StubServer stub;
  stub.Reply("/players/signup",
             StubReply::Json(R"({"id":9,"name":"tester","email":"{form:email}","password":"p","coin":300})"));
  stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
  TempDir dir;
  // Every option stands after `autoplay`, including -q and --seed, which the table above also
  // gives before a subcommand.
  auto r = RunBrawl("autoplay --until menu --server " + stub.url() + " --data-dir " + dir.path.string() +
                    " --name tester -q --seed 3");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.Has("player_id: 9\nplayer_name: tester")) << r.output;
  // Exactly one sign-up may arrive, and the ASSERT also guards the [0] below, which would be
  // undefined on an empty list.
  ASSERT_EQ(stub.requestsTo("/players/signup").size(), 1u);
  EXPECT_EQ(stub.requestsTo("/players/signup")[0].Field("name"), "tester");
}

}  // namespace
}  // namespace brawl
