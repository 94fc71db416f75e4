// Camera conversions, animator fades, audio play tracking and pointer press routing.
#include <gtest/gtest.h>

#include "platform/input/pointer_input.h"
#include "platform/physics/physics.h"
#include "platform/render/animator.h"
#include "platform/render/audio_source.h"
#include "platform/render/camera.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using testing::TestGame;

// Angles are in degrees. Each camera made here carries the MainCamera tag, so a test that makes
// two has two candidates for Camera::main.
Camera& MakeCamera(Engine& e, glm::vec3 pos, glm::vec3 euler = {0, 0, 0}) {
  auto& o = e.CreateObject("cam");
  o.SetTag("MainCamera");
  o.transform().SetPosition(pos);
  o.transform().SetEulerAngles(euler);
  return *o.AddComponent<Camera>();
}

TEST(Camera, ScreenCentreAndDepthRoundTrip) {
  TestGame game;
  Camera& cam = MakeCamera(game.engine(), {0, 10, -20}, {30, 0, 0});
  // A point straight ahead lands on the screen centre at its distance.
  const glm::vec3 ahead = cam.transform().position() + cam.transform().forward() * 15.0f;
  // The result is in pixels for x and y, with the centre at (640, 360), and z is the distance in
  // front of the camera in world units.
  const glm::vec3 s = cam.WorldToScreenPoint(ahead);
  EXPECT_NEAR(s.x, 640.0f, 1e-3f);
  EXPECT_NEAR(s.y, 360.0f, 1e-3f);
  EXPECT_NEAR(s.z, 15.0f, 1e-4f);
  for (glm::vec3 p : {glm::vec3(3, 0, 5), glm::vec3(-7, 2, -4), glm::vec3(0.5f, 6, 30)}) {
    // The way back works because z keeps the depth; x and y alone would only fix a ray.
    const glm::vec3 back = cam.ScreenToWorldPoint(cam.WorldToScreenPoint(p));
    EXPECT_NEAR(glm::length(back - p), 0.0f, 1e-3f);
  }
  // Right and up on screen are right and up in the world for an unrotated camera.
  Camera& flat = MakeCamera(game.engine(), {0, 0, 0});
  EXPECT_GT(flat.WorldToScreenPoint({1, 0, 10}).x, 640.0f);
  EXPECT_GT(flat.WorldToScreenPoint({0, 1, 10}).y, 360.0f);
  // Both cameras are tagged, and the one made first stays the main one.
  EXPECT_EQ(Camera::main(game.engine()), &cam);
}

TEST(Animator, CrossFadeFinishesAfterItsFixedTimeWhateverTheSpeed) {
  TestGame game;
  auto& o = game->CreateObject("a");
  auto* an = o.AddComponent<Animator>();
  an->states = {"Idle", "Attack", "hitbycar"};
  an->speed = 3.0f;
  game.RunFrames(1);
  EXPECT_EQ(an->currentState(), "Idle");
  an->CrossFadeInFixedTime("hitbycar", 0.1f);
  EXPECT_TRUE(an->isInTransition());
  // At 0.02 s a frame the 0.1 s fade takes five frames, so after four the old state is still the
  // current one. Were the fade scaled by speed 3, it would last 0.033 s and be over by the second
  // frame.
  game.RunFrames(4);
  EXPECT_EQ(an->currentState(), "Idle");
  game.RunFrames(1);
  EXPECT_EQ(an->currentState(), "hitbycar");
  EXPECT_FALSE(an->isInTransition());
  // An unknown state is logged by name and changes nothing: the animator stays where it was.
  an->CrossFadeInFixedTime("Nope", 0.1f);
  EXPECT_TRUE(game.LoggedError("Nope"));
  EXPECT_EQ(an->currentState(), "hitbycar");
  EXPECT_FALSE(an->GetBool("KilledByCar"));
  an->SetBool("KilledByCar", true);
  EXPECT_TRUE(an->GetBool("KilledByCar"));
}

TEST(AudioSource, PlayingLastsTheClipLengthAndPlayRestarts) {
  TestGame game;
  auto& o = game->CreateObject("s");
  auto* src = o.AddComponent<AudioSource>();
  src->Play();
  EXPECT_FALSE(src->isPlaying());  // no clip
  EXPECT_EQ(src->playCount(), 0u);
  src->clip = std::make_shared<AudioClip>(AudioClip{"hit", 0.5});
  src->Play();
  EXPECT_TRUE(src->isPlaying());
  game.RunFor(0.3);
  src->Play();  // restart
  game.RunFor(0.3);
  // 0.6 s after the first Play the 0.5 s clip would have ended; it still sounds because the second
  // Play started it over.
  EXPECT_TRUE(src->isPlaying());
  game.RunFor(0.22);
  // Now 0.52 s have passed since the restart, just beyond the clip's length.
  EXPECT_FALSE(src->isPlaying());
  // The call without a clip is not counted, the restart is.
  EXPECT_EQ(src->playCount(), 2u);
  src->loop = true;
  src->Play();
  // Four clip lengths, so only looping can keep it playing.
  game.RunFor(2.0);
  EXPECT_TRUE(src->isPlaying());
  src->Stop();
  EXPECT_FALSE(src->isPlaying());
}

// Counts the pointer callbacks a component receives, so the tests can check how many frames raised
// each one.
struct DragLog : Component {
  int downs = 0, drags = 0, ups = 0;
  void OnMouseDown() override { ++downs; }
  void OnMouseDrag() override { ++drags; }
  void OnMouseUp() override { ++ups; }
};

TEST(PointerInput, PressOnColliderIsHeldUntilRelease) {
  TestGame game;
  Camera& cam = MakeCamera(game.engine(), {0, 0, -10});
  auto& target = game->CreateObject("target");
  target.AddComponent<BoxCollider>();
  auto* log = target.AddComponent<DragLog>();
  auto& pointer = game.engine().Service<PointerInput>();
  const glm::vec3 s = cam.WorldToScreenPoint({0, 0, 0});
  pointer.Press({s.x + 300, s.y});  // beside it
  game.RunFrames(2);
  EXPECT_EQ(log->downs, 0);
  EXPECT_EQ(pointer.pressedObject(), nullptr);
  pointer.Release();
  // Release and the new press come with no frame between them, and the press must still count as a
  // fresh one.
  pointer.Press({s.x, s.y});
  game.RunFrames(1);
  EXPECT_EQ(log->downs, 1);
  // The frame that delivers the press raises only the down; drags begin with the next frame.
  EXPECT_EQ(log->drags, 0);
  pointer.MoveTo({s.x + 200, s.y});  // dragging away from the collider keeps the hold
  game.RunFrames(3);
  EXPECT_EQ(log->drags, 3);
  EXPECT_EQ(pointer.position(), glm::vec2(s.x + 200, s.y));
  pointer.Release();
  game.RunFrames(2);
  EXPECT_EQ(log->ups, 1);
  // The release ends the drags at once: still the three from before, with a single up over two
  // frames.
  EXPECT_EQ(log->drags, 3);
  EXPECT_FALSE(pointer.held());
}

TEST(PointerInput, PressReachesOnlyEnabledComponents) {
  TestGame game;
  Camera& cam = MakeCamera(game.engine(), {0, 0, -10});
  auto& target = game->CreateObject("target");
  target.AddComponent<BoxCollider>();
  auto* hears = target.AddComponent<DragLog>();
  auto* deaf = target.AddComponent<DragLog>();
  deaf->SetEnabled(false);
  auto& pointer = game.engine().Service<PointerInput>();
  const glm::vec3 s = cam.WorldToScreenPoint({0, 0, 0});
  pointer.Press({s.x, s.y});
  game.RunFrames(2);
  // Whether a component is enabled is looked at for each event, not fixed at the press, so this
  // one gets an up without having had a down.
  deaf->SetEnabled(true);
  pointer.Release();
  game.RunFrames(1);
  EXPECT_EQ(hears->downs, 1);
  // Two frames were held: the first gave the down, the second the drag.
  EXPECT_EQ(hears->drags, 1);
  EXPECT_EQ(deaf->downs + deaf->drags, 0);
  EXPECT_EQ(deaf->ups, 1);
}

}  // namespace
}  // namespace brawl
