// Where the player's local data lives when no directory is given.
#pragma once

#include <filesystem>

namespace brawl {

// $XDG_DATA_HOME/brawl, else ~/.local/share/brawl, else ./brawl-data.
std::filesystem::path DefaultDataDir();
// Creates the directory (mode 0700 for what it creates); false when it cannot.
bool EnsurePrivateDir(const std::filesystem::path& dir);

}  // namespace brawl
