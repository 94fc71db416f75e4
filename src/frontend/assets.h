// Where the game's pictures, sounds and fonts are found at run time.
#pragma once

#include <filesystem>
#include <string>

namespace brawl::frontend {

// BRAWL_ASSETS when set, else "assets" next to the program (or ../share/brawl/assets), else the install
// prefix, else the source tree the program was built from.
std::filesystem::path AssetDir();
// The file for a resource path ("CharIcon/card1") with one of the extensions; empty when none exists.
std::filesystem::path FindAsset(const std::string& resourcePath, std::initializer_list<const char*> extensions);
// The bundled font file standing for a requested font name ("Arial.ttf"); bold picks the bold face.
std::filesystem::path FontFile(bool bold);

}  // namespace brawl::frontend
