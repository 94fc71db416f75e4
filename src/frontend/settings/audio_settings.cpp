// The settings file: "key=value" lines, written whole to a temporary file and renamed over the old one.
#include "frontend/settings/audio_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

namespace brawl {
namespace {

// Loads and stores the volume and mute as text. The constructor overrides the defaults with the
// valid values it finds, and each setter changes the value in memory first and then calls Save.
// Save writes these two keys alone, so other lines in the file are lost at the first change.
constexpr const char* kVolumeKey = "master_volume";
constexpr const char* kMutedKey = "muted";

// Dropping '\r' lets files with Windows line ends parse.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

AudioSettings::AudioSettings(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (key == kVolumeKey) {
      float v = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      // The whole value must be a number: "0.5x" is ignored, while "1.7" is taken as 1.
      if (ec == std::errc() && end == value.data() + value.size() && std::isfinite(v))
        masterVolume_ = std::clamp(v, 0.0f, 1.0f);
    } else if (key == kMutedKey && (value == "0" || value == "1")) {
      muted_ = value == "1";
    }
  }
}

bool AudioSettings::SetMasterVolume(float volume) {
  // NaN and infinity keep the old volume, as clamp would let NaN through.
  masterVolume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : masterVolume_;
  return Save();
}

bool AudioSettings::SetMuted(bool muted) {
  muted_ = muted;
  return Save();
}

bool AudioSettings::Save() const {
  if (file_.empty()) return true;
  std::error_code ec;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  const auto tmp = std::filesystem::path(file_.string() + ".tmp");
  {
    std::ofstream out(tmp, std::ios::trunc);
    std::ostringstream text;
    text << kVolumeKey << '=' << masterVolume_ << '\n' << kMutedKey << '=' << (muted_ ? 1 : 0) << '\n';
    out << text.str();
    // A failed open also ends here, before the rename, so the old settings file stays as it was.
    // Leaving the block closes the stream before the file is renamed.
    if (!out.flush()) return false;
  }
  std::filesystem::rename(tmp, file_, ec);
  return !ec;
}

}  // namespace brawl
