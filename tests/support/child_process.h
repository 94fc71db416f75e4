// A program run as a child process of a test: its output in a log file, its exit waited for with a bound.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brawl::testing {

// Starts `program` with `args`; stdout and stderr go to `log`. `inChild` runs in the child just before the exec
// (environment entries, limits).
inline pid_t SpawnProgram(const char* program, const std::vector<std::string>& args, const std::filesystem::path& log,
                          const std::function<void()>& inChild = {}) {
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* f = std::fopen(log.c_str(), "w");
    ::dup2(fileno(f), 1);
    ::dup2(fileno(f), 2);
    if (inChild) inChild();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Its exit status (128 + the signal when one ended it); -1 when it had not ended after 30 s (it is killed).
inline int WaitExit(pid_t pid) {
  int st = 0;
  for (int k = 0; k < 300; ++k) {
    if (::waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &st, 0);
  return -1;
}

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace brawl::testing
