// Capsule-box pair test: nearest points of a segment and a box, and capsules resting on and pushed against boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/physics/capsule_box.h"
#include "platform/physics/physics.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using physics::SegmentBoxClosest;
using testing::TestGame;

// Checks capsule against box at two levels. First the bare geometry: SegmentBoxClosest takes a
// capsule's inner segment and a box centred on the origin, given by half extents, and is compared
// with hand-worked answers and with the slower SegmentBoxSearch. Then whole simulations, where
// Field builds a static box and Fighter a capsule body, and frames run until the capsule has
// settled, fallen or met a wall.
TEST(CapsuleBox, SegmentBoxNearestPoints) {
  const btVector3 he(2, 1, 3);
  struct Case {
    const char* what;
    btVector3 a, b;
    float distance;
    btVector3 onBox;
    bool flat;
  };
  // Distances follow from the half extents (2, 1, 3): an end at (3, 1.5, 0) is 1 past the side and
  // 0.5 above the top, so sqrt(1.25). Where several points tie, the one nearest a is expected, as
  // in the crossing case with y = -1. flat is true only where the whole segment runs along a face
  // at one distance; the crossing segment reaches past the face, so it is false.
  const Case cases[] = {
      {"upright above the top face", {0.5f, 1.5f, 0}, {0.5f, 3.5f, 0}, 0.5f, {0.5f, 1, 0}, false},
      {"upright with its lower end past an edge", {3, 1.5f, 0}, {3, 4, 0}, std::sqrt(1.25f), {2, 1, 0}, false},
      {"running off past a corner", {3, 2, 4}, {5, 2, 4}, std::sqrt(3.0f), {2, 1, 3}, false},
      {"lying on the top face", {-1, 1.4f, 0}, {1, 1.4f, 0}, 0.4f, {-1, 1, 0}, true},
      {"upright beside a side face", {2.5f, -0.5f, 0}, {2.5f, 0.5f, 0}, 0.5f, {2, -0.5f, 0}, true},
      {"crossing beside a side face", {2.5f, -5, 0}, {2.5f, 5, 0}, 0.5f, {2, -1, 0}, false},
      {"slanting past a top edge", {-4, 3, 4}, {4, -1, 4}, 1, {0, 1, 3}, false},
      {"through the box", {0, -3, 0}, {0, 3, 0}, 0, {0, -1, 0}, false},
      {"a point", {0, 0, 5}, {0, 0, 5}, 2, {0, 0, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = SegmentBoxClosest(c.a, c.b, he);
    EXPECT_NEAR(r.distance, c.distance, 1e-5f);
    EXPECT_NEAR((r.onBox - c.onBox).length(), 0.0f, 1e-4f);
    // t must describe the same point as onSegment, as a fraction of the way from a to b.
    EXPECT_NEAR((r.onSegment - (c.a + (c.b - c.a) * r.t)).length(), 0.0f, 1e-5f);
    EXPECT_EQ(r.flat, c.flat);
  }
  // The answer does not depend on which end comes first.
  const auto there = SegmentBoxClosest({-4, 3, 4}, {4, -1, 4}, he);
  const auto back = SegmentBoxClosest({4, -1, 4}, {-4, 3, 4}, he);
  // Only distances are compared. Between x = 0 and x = 2 this segment stays 1 away from the face
  // at z = 3, so the point picked among the ties may change with direction.
  EXPECT_NEAR(there.distance, back.distance, 1e-6f);
}

// A segment wholly beyond one face takes a shortcut: it must give the general search's answer to the bit.
TEST(CapsuleBox, ShortcutBeyondAFaceMatchesTheGeneralSearch) {
  const btVector3 he(2, 1, 3);
  // A fixed seed, so each run tests the same segments and a failing index can be repeated.
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly; dividing by 2^24 gives a
    // fraction below 1.
    return static_cast<btScalar>(state >> 8) / static_cast<btScalar>(1u << 24) * 10 - 5;  // -5..5
  };
  int beyond = 0;
  for (int i = 0; i < 4000; ++i) {
    // Every fourth segment is upright and 1 long, the pose of a standing capsule; the others have
    // two random ends.
    const btVector3 a(next(), next(), next()),
        b = i % 4 ? btVector3(next(), next(), next()) : a + btVector3(0, 1.0f, 0);
    const auto fast = SegmentBoxClosest(a, b, he);
    const auto full = physics::SegmentBoxSearch(a, b, he);
    ASSERT_EQ(fast.distance, full.distance) << i;
    ASSERT_EQ(fast.t, full.t) << i;
    ASSERT_EQ(fast.onBox, full.onBox) << i;
    ASSERT_EQ(fast.flat, full.flat) << i;
    // Counts segments with both ends above the top face and within its outline.
    const bool above = std::abs(a.x()) <= he.x() && std::abs(b.x()) <= he.x() && std::abs(a.z()) <= he.z() &&
                       std::abs(b.z()) <= he.z() && a.y() > he.y() && b.y() > he.y();
    beyond += above;
  }
  EXPECT_GT(beyond, 50);  // the shortcut's own case came up often enough to count
}

// size is the full extent: a centre at y = -0.5 with height 1 puts the top face at y = 0.
GameObject& Field(Engine& e, glm::vec3 centre, glm::vec3 size, const char* name = "field") {
  auto& g = e.CreateObject(name);
  g.transform().SetPosition(centre);
  g.AddComponent<BoxCollider>()->size = size;
  return g;
}

// The capsule's centre lies 0.9 above the object's origin and its half height is 0.9, so the
// origin is at the feet and standing on a field means y = 0.
GameObject& Fighter(Engine& e, glm::vec3 at, bool upright) {
  auto& o = e.CreateObject("fighter");
  o.transform().SetPosition(at);
  auto* capsule = o.AddComponent<CapsuleCollider>();
  capsule->radius = 0.4f;
  capsule->height = 1.8f;
  capsule->center = {0, 0.9f, 0};
  auto* rb = o.AddComponent<Rigidbody>();
  rb->mass = 70;
  // Frozen rotation keeps the body standing; without it the capsule can tip over.
  rb->SetFreezeRotation(upright);
  return o;
}

TEST(CapsuleBox, UprightCapsuleStandsOnTheTopFaceAndWalksOffTheEdge) {
  TestGame game;
  Field(game.engine(), {0, -0.5f, 0}, {10, 1, 10});
  auto& f = Fighter(game.engine(), {0, 1, 0}, true);
  game.RunFor(2.0);
  EXPECT_NEAR(f.transform().position().y, 0.0f, 0.02f);
  auto* rb = f.GetComponent<Rigidbody>();
  for (int i = 0; i < 150; ++i) {
    // The current vertical speed is passed back in, otherwise gravity's pull would be wiped out
    // each frame.
    rb->SetVelocity({3, rb->velocity().y, 0});
    game.RunFrames(1);
  }
  EXPECT_LT(f.transform().position().y, -5.0f) << "off the field it falls";
}

TEST(CapsuleBox, FreeCapsuleTipsOverAndComesToRestLyingOnTheFace) {
  TestGame game;
  Field(game.engine(), {0, -0.5f, 0}, {10, 1, 10});
  auto& f = Fighter(game.engine(), {0, 0.05f, 0}, false);
  auto* rb = f.GetComponent<Rigidbody>();
  // A push about the z axis, so the capsule does not stay balanced on its round end.
  rb->SetAngularVelocity({0, 0, 3});
  game.RunFor(6.0);
  EXPECT_NEAR(std::abs(glm::dot(f.transform().up(), glm::vec3(0, 1, 0))), 0.0f, 0.05f) << "lying down";
  // The origin is at the feet, so the middle is 0.9 along the body's own up axis. Lying down, it
  // should be one radius, 0.4, above the face.
  const glm::vec3 centre = f.transform().position() + f.transform().up() * 0.9f;
  EXPECT_NEAR(centre.y, 0.4f, 0.03f) << "resting on its side, not sunk into the face";
  EXPECT_LT(glm::length(rb->velocity()), 0.05f);
}

TEST(CapsuleBox, WallStopsARunningCapsuleAndReportsTheContactOnce) {
  struct Hits : Component {
    int enters = 0;
    // Contacts with the floor are left out by name; only the wall adds to the count.
    void OnCollisionEnter(const Collision& c) override { enters += c.gameObject().name() == "wall"; }
  };
  TestGame game;
  Field(game.engine(), {0, -0.5f, 0}, {20, 1, 20});
  // A wall turned about the vertical, so the box frame differs from the world's.
  auto& wall = Field(game.engine(), {0, 2, 3}, {8, 4, 1}, "wall");
  wall.transform().SetRotation(glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0)));
  auto& f = Fighter(game.engine(), {0, 0, 0}, true);
  auto* hits = f.AddComponent<Hits>();
  auto* rb = f.GetComponent<Rigidbody>();
  for (int i = 0; i < 75; ++i) {
    // Set anew each frame so the capsule keeps pressing on the wall; a contact that broke and
    // formed again would raise enters above 1.
    rb->SetVelocity({0, rb->velocity().y, 3});
    game.RunFrames(1);
  }
  const glm::vec3 normal = glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0)) * glm::vec3(0, 0, -1);
  // Distance from the wall's centre along its normal, less half its thickness of 1, leaves the
  // distance from the capsule's axis to the face.
  const float gap = glm::dot(f.transform().position() - glm::vec3(0, 0, 3), normal) - 0.5f;
  EXPECT_NEAR(gap, 0.4f, 0.05f) << "pressed against the wall's face, one radius off";
  EXPECT_EQ(hits->enters, 1);
  EXPECT_NEAR(f.transform().position().y, 0.0f, 0.05f);
}

}  // namespace
}  // namespace brawl
