// Asset directory lookup.
#include "frontend/assets.h"

#include <SDL.h>

#include <cstdlib>
#include <system_error>

namespace brawl::frontend {
namespace fs = std::filesystem;

// Turns resource names into file paths under one asset root, which is chosen on the first call and
// kept for the rest of the run. Lookups test the disk with error codes, so a missing file gives a
// fallback or an empty path, not an exception.
fs::path AssetDir() {
  static const fs::path dir = [] {
    std::error_code ec;
    // An empty variable counts as unset.
    if (const char* env = std::getenv("BRAWL_ASSETS"); env && *env) return fs::path(env);
    if (char* base = SDL_GetBasePath()) {
      const fs::path exe(base);
      SDL_free(base);
      for (fs::path p : {exe / "assets", exe / ".." / "share" / "brawl" / "assets"})
        if (fs::is_directory(p, ec)) return p;
    }
    if (fs::is_directory(BRAWL_INSTALL_ASSETS, ec)) return fs::path(BRAWL_INSTALL_ASSETS);
    return fs::path(BRAWL_SOURCE_ASSETS);
  }();
  return dir;
}

fs::path FindAsset(const std::string& resourcePath, std::initializer_list<const char*> extensions) {
  std::error_code ec;
  // Resource paths are the game's own names; one that climbs out of the asset folder is not one.
  if (resourcePath.empty() || resourcePath.find("..") != std::string::npos || resourcePath.front() == '/') return {};
  for (const char* ext : extensions) {
    // The extension is appended to the name, and the first one that exists wins, so the caller's
    // order sets the preference.
    fs::path p = AssetDir() / (resourcePath + ext);
    if (fs::is_regular_file(p, ec)) return p;
  }
  return {};
}

std::string SoundResource(std::string_view clip) {
  constexpr std::string_view kFolder = "Sound/";
  // Stripping first keeps "Sound/click" from becoming "Sound/Sound/click".
  if (clip.substr(0, kFolder.size()) == kFolder) clip.remove_prefix(kFolder.size());
  return std::string(kFolder) + std::string(clip);
}

fs::path FontFile(bool bold) {
  std::error_code ec;
  const char* name = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
  fs::path bundled = AssetDir() / "fonts" / name;
  if (fs::is_regular_file(bundled, ec)) return bundled;
  return fs::path("/usr/share/fonts/truetype/dejavu") / name;
}

}  // namespace brawl::frontend
