// Default data directory and its creation with owner-only permissions.
#include "platform/store/data_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace brawl {

std::filesystem::path DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "brawl";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "brawl";
  return std::filesystem::path("brawl-data");
}

bool EnsurePrivateDir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  ::chmod(dir.c_str(), 0700);
  return true;
}

}  // namespace brawl
