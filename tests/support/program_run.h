// Runs the `brawl` program as a separate process and collects what it printed (stdout and stderr).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace brawl::testing {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it ended by a signal
  std::string output;
  bool Has(const std::string& part) const { return output.find(part) != std::string::npos; }
};

#ifdef BRAWL_PROGRAM
// `args` go through the shell as written (quote what needs it).
inline ProgramRun RunBrawl(const std::string& args) {
  ProgramRun r;
  const std::string cmd = std::string(BRAWL_PROGRAM) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}
#endif

}  // namespace brawl::testing
