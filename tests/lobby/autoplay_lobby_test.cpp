// Two `brawl autoplay --lobby` processes started together against one room service.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lobby/room_fixture.h"

namespace brawl::testing {
namespace {

namespace fs = std::filesystem;

// Starts the real program twice as child processes against one room service in the test process,
// then judges both by exit status and printed output. Each child sends stdout and stderr to its
// own file before it becomes the program. Both are started before either is waited for, so that
// they can meet, and the files are read once both have ended.
pid_t Spawn(int port, const fs::path& out) {
  const std::vector<std::string> args = {BRAWL_BIN, "-q", "--room-port", std::to_string(port), "autoplay", "--lobby",
                                         "--seconds", "3"};
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* f = std::fopen(out.c_str(), "w");
    ::dup2(fileno(f), 1);
    ::dup2(fileno(f), 2);
    // execv needs a list ending in a null pointer. The pointers refer to the strings in args,
    // which must outlive the call.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(BRAWL_BIN, argv.data());
    ::_exit(127);
  }
  return pid;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(AutoplayLobby, TwoPlayersMeetInMainOneMasterEachSeesTheOtherMove) {
  ServiceThread service;
  const fs::path dir = fs::temp_directory_path() / ("brawl-lobby-autoplay-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const pid_t one = Spawn(service.port(), dir / "one.out"), two = Spawn(service.port(), dir / "two.out");
  int st1 = 0, st2 = 0;
  ::waitpid(one, &st1, 0);
  ::waitpid(two, &st2, 0);
  const std::string a = Slurp(dir / "one.out"), b = Slurp(dir / "two.out");
  EXPECT_TRUE(WIFEXITED(st1) && WEXITSTATUS(st1) == 0) << a;
  EXPECT_TRUE(WIFEXITED(st2) && WEXITSTATUS(st2) == 0) << b;
  int masters = 0;
  for (const std::string* out : {&a, &b}) {
    EXPECT_NE(out->find("Scene: Main"), std::string::npos) << *out;
    EXPECT_NE(out->find("| RoomName: morvane Region: local"), std::string::npos) << *out;
    // Only the first to enter can report itself master of a room with one player, so exactly one
    // output may contain this.
    if (out->find("Room: Master: True | Players In Room: 1") != std::string::npos) ++masters;
    const auto at = out->find(": fighter moved ");
    ASSERT_NE(at, std::string::npos) << *out;
    // The searched text is 16 characters long, so the number starts at at + 16; stod stops at the
    // first character that is not part of it.
    EXPECT_GT(std::stod(out->substr(at + 16)), 1.0) << *out;
  }
  EXPECT_EQ(masters, 1) << a << b;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brawl::testing
