// `brawl simulate`: seeded battles give one table on any number of jobs, lopsided squads give the obvious answer,
// and bad arguments end with exit 2 and a reason naming the argument.
#include <gtest/gtest.h>

#include "support/program_run.h"
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/simulate.h"
#include "support/scratch.h"

namespace brawl {
namespace {

using namespace app::sim;

// Checks battle simulation at two levels. In process, squad texts are parsed into matchups, run as
// a batch of seeded battles, and the results compared or counted; the argument parsers are also
// called directly. The remaining tests start the real program through a shell and judge its exit
// status, printed output and written files.
Matchup Make(const std::string& attack, const std::string& defend) {
  Matchup m;
  std::string why;
  EXPECT_TRUE(ParseSquad(attack, m.attack.squad, why)) << why;
  EXPECT_TRUE(ParseSquad(defend, m.defend.squad, why)) << why;
  m.name = attack + " v " + defend;
  return m;
}

TEST(Simulate, TheSameSeedGivesTheSameTableOnOneAndOnFourJobs) {
  const std::vector<Matchup> m = {Make("1,2,3", "2,5,6")};
  // The two runs differ only in the fourth argument, the job count, so any difference in the
  // results comes from how the work was spread.
  const auto one = RunAll(m, 4, 7, 1, 600, {});
  const auto four = RunAll(m, 4, 7, 4, 600, {});
  // One matchup times four battles gives four results; this stops the test before the code below
  // indexes them.
  ASSERT_EQ(one.size(), 4u);
  EXPECT_EQ(Table(m, one), Table(m, four));
  for (std::size_t k = 0; k < one.size(); ++k) {
    EXPECT_GE(one[k].outcome, 0) << "battle " << k << " undecided";
    EXPECT_EQ(one[k].deaths.size(), four[k].deaths.size());
    // Compared exactly, without a tolerance: the same seed must replay the same battle, not a
    // similar one.
    EXPECT_EQ(one[k].seconds, four[k].seconds);
  }
  // Each battle has its own seed: they are not all one battle.
  bool differ = false;
  // One battle whose length differs from the first is enough; equal lengths among the others are
  // allowed.
  for (auto& r : one) differ = differ || r.seconds != one[0].seconds;
  EXPECT_TRUE(differ);
}

TEST(Simulate, ASixOfAKindMirrorWinsAboutHalfAndSixAgainstNobodyWinsAll) {
  const std::vector<Matchup> m = {Make("2,2,2,2,2,2", "2,2,2,2,2,2"), Make("1,2,3,4,5,6", "")};
  // Two matchups of eight battles each come back in one list, and each result's matchup index
  // tells which pairing it belongs to.
  const auto results = RunAll(m, 8, 3, 4, 600, {});
  int mirrorWins = 0, decided = 0, emptyWins = 0;
  for (auto& r : results) {
    if (r.matchup == 0) {
      mirrorWins += r.outcome == 1;
      decided += r.outcome >= 0;
    } else {
      emptyWins += r.outcome == 1;
    }
  }
  EXPECT_EQ(decided, 8);
  EXPECT_GE(mirrorWins, 1) << "a mirror match should be won sometimes";
  // All eight battles must be decided, so at most 7 wins leaves at least one that the attacking
  // side did not win. The bounds are wide because eight battles say little about an exact half.
  EXPECT_LE(mirrorWins, 7) << "and lost sometimes";
  EXPECT_EQ(emptyWins, 8);
}

TEST(Simulate, ArgumentsAreReadOrRefused) {
  std::array<int, 6> squad;
  std::string why;
  EXPECT_TRUE(ParseSquad("1,0,,6", squad, why));
  // An explicit 0, an empty field and a missing tail all become 0. The array starts uninitialised,
  // so the parser has to write all six slots.
  EXPECT_EQ(squad, (std::array<int, 6>{1, 0, 0, 6, 0, 0}));
  std::map<int, int> upgrades;
  EXPECT_TRUE(ParseUpgrades("4=25, 2=18", upgrades, why));
  EXPECT_EQ(upgrades, (std::map<int, int>{{2, 18}, {4, 25}}));
  std::array<std::string, 6> places;
  EXPECT_TRUE(ParseFormation("264:380.005,,372:208", places, why));
  EXPECT_EQ(places[0], "264:380.005");
  // The empty field keeps its place, so the text after it does not slide down into place 1.
  EXPECT_EQ(places[1], "");
}

using testing::ProgramRun;

// `common`: options of every subcommand, given before it.
ProgramRun Simulate(const std::string& args, const std::string& common = "") {
  // The shell splits the arguments, which is how '' in a case below reaches the program as an
  // empty value.
  return testing::RunBrawl(common + " simulate " + args);
}

TEST(Simulate, FaultsEndWithExitTwoAndOneLineNamingTheArgument) {
  // Each expected text is only the start of the message, and places count from 0: in "264:380,abc"
  // the bad entry is place 1.
  const struct {
    const char* args;
    const char* names;
  } cases[] = {
      {"--attack 1,2,9", "--attack: unknown character id \"9\""},
      {"--defend x", "--defend: unknown character id \"x\""},
      {"--attack 1,2,3,4,5,6,1", "--attack: a squad has at most six slots, 7 given"},
      {"--battles 0", "--battles: must be at least 1"},
      {"--attack-formation 264:380,abc", "--attack-formation: place 1 \"abc\" is not a position text"},
      {"--defend-formation 1:2:3", "--defend-formation: place 0"},
      {"--attack-upgrades 4", "--attack-upgrades: \"4\" is not character=damage"},
      {"--defend-upgrades 7=20", "--defend-upgrades: unknown character id 7"},
      {"--attack '' --defend ''", "--attack: both squads are empty"},
      {"--plot out.gif", "--plot: the file must end in .png or .svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = Simulate(c.args);
    EXPECT_EQ(r.status, 2);
    // Position 0 means nothing may be printed ahead of the message; the newline count then rules
    // out anything after its line.
    EXPECT_EQ(r.output.find("brawl simulate: " + std::string(c.names)), 0u) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
}

TEST(Simulate, ProgramPrintsTheTableAndWritesOneRowPerBattle) {
  testing::TempDir dir;
  const std::string json = (dir.path / "b.json").string(), csv = (dir.path / "b.csv").string(),
                    svg = (dir.path / "b.svg").string(), png = (dir.path / "b.png").string();
  const ProgramRun r = Simulate("--attack 1,5 --defend 3 --attack-upgrades 5=30 --battles 3 --jobs 2 --json " + json +
                                " --csv " + csv + " --plot " + svg, "--seed 4");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("1,5 v 3"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("causes of "), std::string::npos) << r.output;
  std::ifstream c(csv);
  std::string line;
  int rows = 0;
  while (std::getline(c, line)) ++rows;
  // One header line plus one row for each of the three battles.
  EXPECT_EQ(rows, 1 + 3);
  std::stringstream j;
  j << std::ifstream(json).rdbuf();
  // With three battles, finding number 3 shows that they are numbered from 1 and that the last one
  // was written.
  EXPECT_NE(j.str().find("\"battle\": 3"), std::string::npos) << j.str();
  std::stringstream s;
  s << std::ifstream(svg).rdbuf();
  // Searching backwards from position 0 can match only there, so this is a starts-with test.
  EXPECT_EQ(s.str().rfind("<svg", 0), 0u);
  const ProgramRun matrixPng = Simulate("--matrix --battles 1 --jobs 4 --limit 120 --plot " + png);
  ASSERT_EQ(matrixPng.status, 0) << matrixPng.output;
  EXPECT_NE(matrixPng.output.find("six of a kind"), std::string::npos);
  std::ifstream p(png, std::ios::binary);
  char magic[4] = {};
  p.read(magic, 4);
  // A PNG file opens with the byte 0x89 followed by these three letters, hence the skipped first
  // character. The zeroed buffer makes a missing or short file fail the comparison.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

}  // namespace
}  // namespace brawl
