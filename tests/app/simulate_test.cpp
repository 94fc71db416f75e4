// `brawl simulate`: seeded battles give one table on any number of jobs, lopsided squads give the obvious answer,
// and bad arguments end with exit 2 and a reason naming the argument.
#include <gtest/gtest.h>

#include "support/program_run.h"
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/simulate.h"
#include "support/scratch.h"

namespace brawl {
namespace {

using namespace app::sim;

// Checks the battle simulator at two levels: in process, by calling RunAll, Table, the parsers and
// ShardPart directly, and as a program, through Simulate, which returns the exit status and
// output. Many checks rest on repeatability: the same study and seed must give the same text,
// whether played on one job, on four, or in shards merged later. Make builds a matchup from two
// squad texts and records a failed parse as a test failure, yet still returns the matchup. Tables
// and Read prepare printed and written results for comparison, and each test that writes files
// keeps them in its own temporary directory.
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
  // After the matchups come four battles, seed 7 and the number of jobs, which is the one argument
  // that differs in the next call.
  const auto one = RunAll(m, 4, 7, 1, 600, {});
  const auto four = RunAll(m, 4, 7, 4, 600, {});
  ASSERT_EQ(one.size(), 4u);
  EXPECT_EQ(Table(m, one), Table(m, four));
  // Compares battle k with battle k, so the results must also stand in the same order however the
  // threads finished.
  for (std::size_t k = 0; k < one.size(); ++k) {
    // A negative outcome means the battle was not decided.
    EXPECT_GE(one[k].outcome, 0) << "battle " << k << " undecided";
    EXPECT_EQ(one[k].deaths.size(), four[k].deaths.size());
    // Compared without a tolerance: the same seed must give the very same length, not a close one.
    EXPECT_EQ(one[k].seconds, four[k].seconds);
  }
  // Each battle has its own seed: they are not all one battle.
  bool differ = false;
  // Battle 0 never differs from itself, so this needs at least one later battle of another length.
  for (auto& r : one) differ = differ || r.seconds != one[0].seconds;
  EXPECT_TRUE(differ);
}

TEST(Simulate, ASixOfAKindMirrorWinsAboutHalfAndSixAgainstNobodyWinsAll) {
  // The empty text parses as a squad of nobody. With 8 battles for each matchup, the results hold
  // 16 entries, told apart by their matchup index.
  const std::vector<Matchup> m = {Make("2,2,2,2,2,2", "2,2,2,2,2,2"), Make("1,2,3,4,5,6", "")};
  const auto results = RunAll(m, 8, 3, 4, 600, {});
  int mirrorWins = 0, decided = 0, emptyWins = 0;
  for (auto& r : results) {
    if (r.matchup == 0) {
      // Outcome 1 is a win for the attack; the comparison adds 1 or 0.
      mirrorWins += r.outcome == 1;
      decided += r.outcome >= 0;
    } else {
      emptyWins += r.outcome == 1;
    }
  }
  EXPECT_EQ(decided, 8);
  // The seed is fixed, so the count is the same on each run; the range 1 to 7 only rules out a
  // mirror match that one side always wins.
  EXPECT_GE(mirrorWins, 1) << "a mirror match should be won sometimes";
  EXPECT_LE(mirrorWins, 7) << "and lost sometimes";
  EXPECT_EQ(emptyWins, 8);
}

TEST(Simulate, ArgumentsAreReadOrRefused) {
  // Left uninitialised, so the zeros expected below must be written by ParseSquad.
  std::array<int, 6> squad;
  std::string why;
  // An empty place counts as 0 and places not given are filled with 0: "1,0,,6" becomes 1, 0, 0,
  // 6, 0, 0.
  EXPECT_TRUE(ParseSquad("1,0,,6", squad, why));
  EXPECT_EQ(squad, (std::array<int, 6>{1, 0, 0, 6, 0, 0}));
  std::map<int, int> upgrades;
  // The space after the comma is accepted, and the order given does not matter, as the map sorts
  // by character.
  EXPECT_TRUE(ParseUpgrades("4=25, 2=18", upgrades, why));
  EXPECT_EQ(upgrades, (std::map<int, int>{{2, 18}, {4, 25}}));
  std::array<std::string, 6> places;
  // Commas separate the places and the colon belongs to a place's text. The text is kept as
  // written, and the empty second place stays empty.
  EXPECT_TRUE(ParseFormation("264:380.005,,372:208", places, why));
  EXPECT_EQ(places[0], "264:380.005");
  EXPECT_EQ(places[1], "");
}

using testing::ProgramRun;

// `common`: options of every subcommand, given before it.
ProgramRun Simulate(const std::string& args, const std::string& common = "") {
  return testing::RunBrawl(common + " simulate " + args);
}

// The matrix rows rest on its 72 matchups: 72 x 29826161 is 2147483592, which still fits under
// 2147483647, while one more battle per matchup gives 2147483664 and is refused.
TEST(Simulate, FaultsEndWithExitTwoAndOneLineNamingTheArgument) {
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
      {"--attack '' --defend ''", "--attack: both squads are empty; the attack needs at least one fighter"},
      // Nobody cannot attack, whatever the defence (an empty defence is still beaten without a fight).
      {"--attack ''", "--attack: the attacking squad is empty; the attack needs at least one fighter"},
      {"--attack 0,0", "--attack: the attacking squad is empty"},
      {"--plot out.gif", "--plot: the file must end in .png or .svg"},
      // Battles are numbered through the whole study; more than the numbers hold is refused with the limit,
      // not wrapped round (72 x 59652324 is 2^32 + 32) or overflowed.
      {"--battles 2147483648", "--battles: a study has at most 2147483647 battles, 1 matchup x 2147483648 asked"},
      {"--matrix --battles 29826162",
       "--battles: a study has at most 2147483647 battles, 72 matchups x 29826162 asked (at most 29826161 per "
       "matchup)"},
      {"--matrix --battles 59652324", "--battles: a study has at most 2147483647 battles, 72 matchups x 59652324"},
      {"--battles 9223372036854775807 --matrix", "--battles: a study has at most 2147483647 battles"},
      {"--shard 3", "--shard: \"3\" is not K/N"},
      {"--shard 0/4", "--shard: K/N needs 1 <= K <= N, 0/4 given"},
      {"--shard 5/4", "--shard: K/N needs 1 <= K <= N"},
      {"--battles 3 --shard 1/4", "--shard: a study of 3 battles has at most 3 parts, 4 given"},
      {"--merge /nonexistent.json", "--merge: /nonexistent.json: not a readable file"},
      {"--merge /dev/null --shard 1/2", "--merge: puts shards together; --shard plays one"},
      {"--merge /dev/null --csv x.csv", "--merge: writes the table and --plot only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = Simulate(c.args);
    EXPECT_EQ(r.status, 2);
    // Position 0 means the output starts with the message. The table may hold just the beginning
    // of a message, so the rest of the line is not compared.
    EXPECT_EQ(r.output.find("brawl simulate: " + std::string(c.names)), 0u) << r.output;
    // Exactly one newline: no usage text or second complaint may follow the reason.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
}

// What the program prints before its closing lines (the time taken, the shard): the tables alone.
std::string Tables(const std::string& output) {
  // A played study closes with "battles in", a merged one with "battles from". The one not found
  // is npos, the largest value, so the smaller of the two is the one present.
  const auto end = output.find(" battles in ");
  const auto merged = output.find(" battles from ");
  const auto cut = std::min(end, merged);
  // Goes back to the newline before the closing line, so the battle count at its start is dropped
  // too, and keeps that newline. With no newline at all, npos + 1 wraps to 0 and the result is
  // empty.
  return output.substr(0, output.rfind('\n', cut) + 1);
}

// A file that cannot be opened gives an empty text rather than an error, so it shows up as a
// failed comparison in the caller.
std::string Read(const std::string& file) {
  std::stringstream s;
  s << std::ifstream(file).rdbuf();
  return s.str();
}

TEST(Simulate, ShardsOfAStudyPlayItsBattlesAndTheirMergeIsTheWholeTable) {
  testing::TempDir dir;
  auto file = [&](const std::string& name) { return (dir.path / name).string(); };
  // Five battles in three uneven parts: 1, 2-3 and 4-5.
  const std::string study = "--attack 1,2 --defend 3,4 --defend-upgrades 3=25 --battles 5 --jobs 2";
  // The uninterrupted study, which the merged parts are measured against. The seed is a common
  // option and so goes before the subcommand.
  const ProgramRun whole = Simulate(study + " --json " + file("whole.json"), "--seed 11");
  ASSERT_EQ(whole.status, 0) << whole.output;
  std::string shards;
  for (int k = 1; k <= 3; ++k) {
    const std::string name = file("part" + std::to_string(k) + ".json");
    // K counts from 1, and the study text and seed are the same for all parts; a merge refuses
    // parts where they differ, as a row below shows.
    const ProgramRun part = Simulate(study + " --shard " + std::to_string(k) + "/3 --json " + name, "--seed 11");
    ASSERT_EQ(part.status, 0) << part.output;
    // Collects all three names for the fault row that adds part 2 a second time.
    shards += " " + name;
  }
  // In the file, first and last count from 1 and both are included.
  EXPECT_NE(Read(file("part2.json")).find("\"first\":2,\"last\":3"), std::string::npos) << Read(file("part2.json"));
  // The parts in any order make the whole: the same table, the same intervals and causes of death.
  const ProgramRun merged = Simulate("--merge " + file("part3.json") + " " + file("part1.json") + " " +
                                     file("part2.json") + " --plot " + file("merged.svg"));
  ASSERT_EQ(merged.status, 0) << merged.output;
  // Only the tables can be equal, because the closing lines name different things: time taken for
  // one, files merged for the other.
  EXPECT_EQ(Tables(merged.output), Tables(whole.output));
  EXPECT_TRUE(merged.Has("5 battles from 3 files, seed 11")) << merged.output;
  // rfind with position 0 looks at the very start alone, which makes this a "starts with" test.
  EXPECT_EQ(Read(file("merged.svg")).rfind("<svg", 0), 0u);
  // The whole study's own file merges to itself.
  const ProgramRun self = Simulate("--merge " + file("whole.json"));
  EXPECT_EQ(Tables(self.output), Tables(whole.output));

  // Parts that do not make one whole study are refused, naming the file and what is wrong.
  ASSERT_EQ(Simulate(study + " --shard 2/3 --json " + file("other.json"), "--seed 12").status, 0);
  {
    // The block closes the stream at its end, so the text is on disk before the program reads it.
    std::ofstream cut(file("cut.json"));
    const std::string text = Read(file("part3.json"));
    // Drops everything from the last line that begins with a brace, leaving a file that breaks off
    // before its end.
    cut << text.substr(0, text.rfind("\n{"));
  }
  {
    std::ofstream forged(file("forged.json"));
    std::string text = Read(file("part2.json"));
    // A replaced length of 0 makes this an insertion. It lands before the first "outcome" in part
    // 2, hence in battle 2, the one the expected message names.
    text.replace(text.find("\"outcome\":"), 0, "\"seed\":1,");  // a second seed key: the last one counts
    forged << text;
  }
  const struct {
    std::string files, says;
  } faults[] = {
      {file("part1.json") + " " + file("part3.json"), "battles 2-3 of 5 are in none of the files (a shard missing?)"},
      {file("part1.json") + " " + file("part2.json"), "battles 4-5 of 5 are in none of the files"},
      {shards + " " + file("part2.json"), "part2.json: battles 2-3 are in another file too"},
      {file("part1.json") + " " + file("other.json") + " " + file("part3.json"),
       "other.json: not a part of the same study"},
      {file("part1.json") + " " + file("part2.json") + " " + file("cut.json"), "cut.json: not a whole --json file"},
      {file("part1.json") + " " + file("forged.json") + " " + file("part3.json"),
       "forged.json: battle 2 has a seed the study's seed does not give it"},
  };
  // Each row spoils the set in one way: a gap in the middle, a missing end, an overlap, a part
  // played with another seed, a file cut short and a forged seed.
  for (const auto& f : faults) {
    SCOPED_TRACE(f.files);
    const ProgramRun r = Simulate("--merge " + f.files);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output.rfind("brawl simulate: --merge: ", 0), 0u) << r.output;
    EXPECT_TRUE(r.Has(f.says)) << r.output;
  }
}

TEST(Simulate, TheLargestStudyRunsPartByPartAndThreadsStopAtTheCores) {
  // The last of 2^31 - 1 parts of the largest study: one battle, numbered 2147483647, with nothing held for the
  // others (a study this size used to be allocated whole and abort).
  const ProgramRun last =
      Simulate("--battles 2147483647 --shard 2147483647/2147483647 --jobs 10000 --attack 5 --defend 2");
  // 10000 jobs are asked for, but the part holds one battle, so the closing line must speak of 1
  // job.
  ASSERT_EQ(last.status, 0) << last.output;
  EXPECT_TRUE(last.Has("1 battles in ")) << last.output;
  EXPECT_TRUE(last.Has(" on 1 jobs")) << last.output;
  EXPECT_TRUE(last.Has("battles 2147483647-2147483647 of 2147483647")) << last.output;
  // hardware_concurrency may return 0 when the count is unknown, and at least one thread is
  // needed.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(EffectiveJobs(10000, 1000000), cores);
  // Asking for 0 jobs means as many as there are cores.
  EXPECT_EQ(EffectiveJobs(0, 1000000), cores);
  // Threads are limited by the battles as well: with 3 battles no more than 3 start, and fewer on
  // a machine with fewer cores.
  EXPECT_EQ(EffectiveJobs(10000, 3), std::min(3, cores));
  // The parts cover the study once, in order, and differ in size by one at most.
  std::int64_t next = 0;
  for (std::int64_t k = 1; k <= 7; ++k) {
    // ShardPart takes K from 1 but returns battles counted from 0, with the end left out, so each
    // part must begin exactly where the previous one ended.
    const Part p = ShardPart(2147483647, k, 7);
    EXPECT_EQ(p.first, next);
    // 2147483647 / 7 is 306783378 with 1 left over, so the parts cannot all be equal and a
    // difference of one has to be allowed.
    EXPECT_LE(std::abs(p.size() - 2147483647 / 7), 1);
    next = p.end;
  }
  // Together with the check on first, this shows that no battle is left out or played twice.
  EXPECT_EQ(next, 2147483647);
}

TEST(Simulate, ProgramPrintsTheTableAndWritesOneRowPerBattle) {
  testing::TempDir dir;
  const std::string json = (dir.path / "b.json").string(), csv = (dir.path / "b.csv").string(),
                    svg = (dir.path / "b.svg").string(), png = (dir.path / "b.png").string();
  const ProgramRun r = Simulate("--attack 1,5 --defend 3 --attack-upgrades 5=30 --battles 3 --jobs 2 --json " + json +
                                    " --csv " + csv + " --plot " + svg,
                                "--seed 4");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("1,5 v 3"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("causes of "), std::string::npos) << r.output;
  std::ifstream c(csv);
  std::string line;
  int rows = 0;
  while (std::getline(c, line)) ++rows;
  // One header line and one row for each of the three battles.
  EXPECT_EQ(rows, 1 + 3);
  std::stringstream j;
  j << std::ifstream(json).rdbuf();
  // Battles are numbered from 1 in the file, so number 3 is the last of the three.
  EXPECT_NE(j.str().find("\"battle\":3"), std::string::npos) << j.str();
  std::stringstream s;
  s << std::ifstream(svg).rdbuf();
  EXPECT_EQ(s.str().rfind("<svg", 0), 0u);
  // Plays each matchup of the matrix once, and covers the second plot format, since the study
  // above wrote an SVG.
  const ProgramRun matrixPng = Simulate("--matrix --battles 1 --jobs 4 --limit 120 --plot " + png);
  ASSERT_EQ(matrixPng.status, 0) << matrixPng.output;
  EXPECT_NE(matrixPng.output.find("six of a kind"), std::string::npos);
  std::ifstream p(png, std::ios::binary);
  char magic[4] = {};
  p.read(magic, 4);
  // A PNG file starts with a byte that is not a letter, followed by "PNG", so the comparison skips
  // the first byte. The length is given because the array has no terminating zero once four bytes
  // are read.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

}  // namespace
}  // namespace brawl
