// Where the player's local data lives when no directory is given.
#pragma once

#include <filesystem>
#include <string>

namespace brawl {

// $XDG_DATA_HOME/brawl, else ~/.local/share/brawl, else ./brawl-data.
std::filesystem::path DefaultDataDir();
// Creates the directory (mode 0700 for what it creates); false when it cannot.
bool EnsurePrivateDir(const std::filesystem::path& dir);

// One program at a time on a data directory: an exclusive lock on its "brawl.lock" file (which holds the
// owner's process id), held for the object's life and released by the system when the process ends.
class DataDirLock {
 public:
  explicit DataDirLock(const std::filesystem::path& dir);
  ~DataDirLock();
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;

  bool locked() const { return fd_ >= 0; }
  // Why the lock could not be taken, naming the directory and, when known, the process that holds it.
  const std::string& why() const { return why_; }
  static constexpr const char* kFileName = "brawl.lock";

 private:
  int fd_ = -1;
  std::string why_;
};

}  // namespace brawl
