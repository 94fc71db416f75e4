// Default data directory and its creation with owner-only permissions.
#include "platform/store/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace brawl {

// Picks the data directory, creates it and guards it with a lock file. DataDirLock takes a
// non-blocking flock and writes its process id into the file, so a later program that finds the
// lock busy can name the holder. The descriptor in fd_ stands for the lock: it is set only once
// flock has succeeded, and closing it gives the lock up. An environment variable that is set but
// empty counts as unset.
std::filesystem::path DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "brawl";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "brawl";
  return std::filesystem::path("brawl-data");
}

bool EnsurePrivateDir(const std::filesystem::path& dir) {
  std::error_code ec;
  // An existing directory is accepted with the permissions it has.
  if (std::filesystem::is_directory(dir, ec)) return true;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  ::chmod(dir.c_str(), 0700);
  return true;
}

DataDirLock::DataDirLock(const std::filesystem::path& dir) {
  const auto file = dir / kFileName;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    why_ = "cannot open " + file.string() + " (" + std::strerror(errno) + ")";
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    std::string holder;
    char buf[32] = {};
    if (busy && ::pread(fd, buf, sizeof buf - 1, 0) > 0) {
      holder = buf;
      while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    }
    why_ = busy ? "the data directory " + dir.string() + " is in use by another brawl" +
                      (holder.empty() ? std::string() : " (process " + holder + ")") +
                      "; wait for it to end or give another --data-dir"
                : "cannot lock " + file.string() + " (" + std::strerror(errno) + ")";
    ::close(fd);
    return;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncated first, or a longer id from an earlier run would leave its tail: 77 written over
  // 12345 would leave a stray 45 on the next line.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The lock holds without the process id; a second program then names only the directory.
  }
  fd_ = fd;
}

DataDirLock::~DataDirLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace brawl
