// Where the game's pictures, sounds and fonts are found at run time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brawl::frontend {

// BRAWL_ASSETS when set, else "assets" next to the program (or ../share/brawl/assets), else the install
// prefix, else the source tree the program was built from.
std::filesystem::path AssetDir();
// The file for a resource path ("CharIcon/card1") with one of the extensions; empty when none exists.
std::filesystem::path FindAsset(const std::string& resourcePath, std::initializer_list<const char*> extensions);
// The resource path of a sound clip's file: "Sound/" and the clip's name. A clip is named bare ("hit1", as the
// battle names its cues) or with its folder ("Sound/click", as resources are named); both are the same file.
std::string SoundResource(std::string_view clip);
// The bundled font file standing for a requested font name ("Arial.ttf"); bold picks the bold face.
std::filesystem::path FontFile(bool bold);

}  // namespace brawl::frontend
