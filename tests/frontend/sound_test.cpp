// Sound output on SDL's dummy audio device: a source's play, restart, loop and stop reach the mixer.
#include <gtest/gtest.h>

#include <SDL_mixer.h>

#include <memory>

#include "frontend/sound_output.h"
#include "platform/render/audio_source.h"
#include "support/test_game.h"

namespace brawl {
namespace {

TEST(SoundTest, PlayRestartLoopAndStopOfASourceReachTheMixer) {
  testing::TestGame game;
  frontend::SoundOutput out(game.engine());
  ASSERT_TRUE(out.open()) << "the dummy audio device should open";
  auto& o = game->CreateObject("Speaker");
  auto* s = o.AddComponent<AudioSource>();
  s->clip = std::make_shared<AudioClip>(AudioClip{"truck_engine", 3.0});
  s->loop = true;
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
}

}  // namespace
}  // namespace brawl
