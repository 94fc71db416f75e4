// Sound output: a source's play, restart, loop and stop reach the mixer (SDL's dummy device); the mix of every
// battle cue at once stays below full scale (recorded with SDL's disk device); the player's volume and mute.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "frontend/settings/audio_settings.h"
#include "frontend/sound_mix.h"
#include "frontend/sound_output.h"
#include "platform/render/audio_source.h"
#include "support/scratch.h"
#include "support/test_game.h"

namespace brawl {
namespace {

AudioSource* Speaker(testing::TestGame& game, const std::string& clip, bool loop = false) {
  auto* s = game->CreateObject("Speaker " + clip).AddComponent<AudioSource>();
  s->clip = std::make_shared<AudioClip>(AudioClip{clip, 3.0});
  s->loop = loop;
  return s;
}

TEST(SoundTest, PlayRestartLoopAndStopOfASourceReachTheMixer) {
  testing::TestGame game;
  frontend::SoundOutput out(game.engine());
  ASSERT_TRUE(out.open()) << "the dummy audio device should open";
  auto* s = Speaker(game, "truck_engine", true);
  game.RunFrames(1);
  out.Update();
  EXPECT_EQ(Mix_Playing(-1), 0);
  s->Play();
  out.Update();
  EXPECT_EQ(Mix_Playing(-1), 1);
  s->Play();  // a restart replaces the voice rather than adding one
  out.Update();
  EXPECT_EQ(Mix_Playing(-1), 1);
  s->Stop();
  out.Update();
  EXPECT_EQ(Mix_Playing(-1), 0);
  // A clip without a file stays silent and does not stop the game.
  s->clip = std::make_shared<AudioClip>(AudioClip{"no_such_sound", 1.0});
  s->Play();
  out.Update();
  EXPECT_EQ(Mix_Playing(-1), 0);
  // The menu names its clips with their folder: the same files play.
  auto* click = Speaker(game, "Sound/click");
  click->Play();
  out.Update();
  EXPECT_EQ(Mix_Playing(-1), 1);
  EXPECT_FALSE(game.LoggedError("sound 'Sound/click' is missing"));
}

// Everything the battle can sound at once, recorded from SDL's disk device (as fast as it will write).
struct Recording {
  std::vector<float> samples;  // interleaved, in -1..1
  bool isFloat = false;
};

Recording RecordAllCues(float masterVolume) {
  testing::TempDir dir;
  const auto file = dir.path / "out.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  Recording rec;
  {
    testing::TestGame game;
    game->Service<AudioSettings>().SetMasterVolume(masterVolume);
    frontend::SoundOutput out(game.engine());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_TRUE(out.open());
    if (!out.open()) return rec;
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    rec.isFloat = format == AUDIO_F32SYS;
    for (const char* clip : {"battle_music", "hit1", "hit2", "hit3", "mati", "bomb", "sorak", "serang", "majuin",
                             "truck_engine", "truck_horn", "truck_brake", "ticker"})
      Speaker(game, clip, std::string(clip) == "battle_music" || std::string(clip) == "truck_engine")->Play();
    game.RunFrames(1);
    out.Update();
    // A second of sound: the disk device writes it in a few dozen milliseconds.
    const auto want = static_cast<std::uintmax_t>(rate) * channels * (rec.isFloat ? 4 : 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ec;
    while (std::filesystem::file_size(file, ec) < want && std::chrono::steady_clock::now() < deadline) SDL_Delay(5);
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (rec.isFloat) {
    rec.samples.resize(bytes.size() / sizeof(float));
    std::memcpy(rec.samples.data(), bytes.data(), rec.samples.size() * sizeof(float));
  } else {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      std::int16_t v;
      std::memcpy(&v, bytes.data() + i, 2);
      rec.samples.push_back(v / 32768.0f);
    }
  }
  return rec;
}

TEST(SoundMixTest, EveryBattleCueAtOnceStaysBelowFullScaleAndTheMasterVolumeScalesIt) {
  const Recording full = RecordAllCues(1.0f);
  ASSERT_GT(full.samples.size(), 44100u);
  float peak = 0;
  long clipped = 0;
  double sum = 0;
  for (float v : full.samples) {
    peak = std::max(peak, std::fabs(v));
    if (std::fabs(v) >= 0.999f) ++clipped;
    sum += double(v) * v;
  }
  EXPECT_EQ(clipped, 0) << "of " << full.samples.size() << " samples";
  EXPECT_LE(peak, 0.9f);
  EXPECT_GT(peak, 0.3f) << "the cues should be heard";
  const double rms = std::sqrt(sum / full.samples.size());

  const Recording half = RecordAllCues(0.25f);
  double halfSum = 0;
  for (float v : half.samples) halfSum += double(v) * v;
  const double halfRms = std::sqrt(halfSum / std::max<size_t>(1, half.samples.size()));
  // A quarter of the volume is about 12 dB down (less where the limiter held the full mix back).
  EXPECT_LT(halfRms, rms * 0.5);
  EXPECT_GT(halfRms, rms * 0.1);
}

TEST(SoundMixTest, TheLimiterHoldsPeaksAtItsCeilingAndLetsQuietSoundThrough) {
  frontend::Limiter limiter(1000, 0.89f, 0.1f);
  std::vector<float> loud(200, 3.4f), quiet(2000, 0.3f);  // four full voices at once, then one quiet one
  limiter.Process(loud.data(), 100, 2);
  for (float v : loud) EXPECT_LE(v, 0.89f);
  EXPECT_NEAR(loud.back(), 0.89f, 1e-4);
  limiter.Process(quiet.data(), 1000, 2);
  EXPECT_NEAR(quiet.back(), 0.3f, 0.01f) << "recovered after the release time";
  limiter.SetMasterGain(0.0f);
  std::vector<float> muted(20, 0.5f);
  limiter.Process(muted.data(), 10, 2);
  for (float v : muted) EXPECT_EQ(v, 0.0f);
  // The music sits under the cues, and a name with its folder is the same clip.
  EXPECT_LT(frontend::ClipGain("battle_music"), frontend::ClipGain("hit1"));
  EXPECT_EQ(frontend::ClipGain("Sound/menu_music"), frontend::ClipGain("menu_music"));
}

TEST(AudioSettingsTest, VolumeAndMuteAreKeptInTheSettingsFile) {
  testing::TempDir dir;
  const auto file = dir.path / "config" / AudioSettings::kFileName;
  {
    AudioSettings s(file);
    EXPECT_EQ(s.masterVolume(), 1.0f);
    EXPECT_FALSE(s.muted());
    EXPECT_TRUE(s.SetMasterVolume(0.4f));
    EXPECT_TRUE(s.ToggleMute());
    EXPECT_EQ(s.gain(), 0.0f);
  }
  AudioSettings again(file);
  EXPECT_FLOAT_EQ(again.masterVolume(), 0.4f);
  EXPECT_TRUE(again.muted());
  again.SetMasterVolume(7.0f);
  EXPECT_EQ(again.masterVolume(), 1.0f);
  // A hand-edited file with bad values keeps the defaults for those.
  {
    std::ofstream out(file, std::ios::trunc);
    out << "master_volume=loud\nmuted=yes\nsomething=else\n";
  }
  AudioSettings edited(file);
  EXPECT_EQ(edited.masterVolume(), 1.0f);
  EXPECT_FALSE(edited.muted());
}

}  // namespace
}  // namespace brawl
