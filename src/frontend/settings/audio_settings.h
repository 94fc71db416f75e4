// AudioSettings: the player's master volume and mute, kept in a small settings file that outlives the session.
// The window reads it for every sound it plays (and toggles mute on the M key); a settings screen calls the
// same setters. Reached as an engine service: `engine.Service<AudioSettings>()` (without a file: not saved).
#pragma once

#include <filesystem>
#include <string>

namespace brawl {

class AudioSettings {
 public:
  AudioSettings() = default;
  // Reads the file when it exists (unknown lines and bad values are ignored); every change is written back.
  explicit AudioSettings(std::filesystem::path file);

  float masterVolume() const { return masterVolume_; }
  bool muted() const { return muted_; }
  // The gain every sound is played with: the master volume, or 0 while muted.
  float gain() const { return muted_ ? 0.0f : masterVolume_; }

  // 0..1 (clamped); false when the file could not be written (the value holds for this session).
  bool SetMasterVolume(float volume);
  bool SetMuted(bool muted);
  bool ToggleMute() { return SetMuted(!muted_); }

  const std::filesystem::path& file() const { return file_; }
  static constexpr const char* kFileName = "settings.ini";

 private:
  bool Save() const;
  std::filesystem::path file_;
  float masterVolume_ = 1.0f;
  bool muted_ = false;
};

}  // namespace brawl
