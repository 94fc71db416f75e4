// Transform hierarchy: world values through parents, reparenting with and without keeping the world pose.
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "support/test_game.h"

namespace brawl::testing {
namespace {

// Checks the maths of the transform tree: how a parent's position, rotation and scale reach a
// child, what reparenting keeps, and how angles and directions convert. The tests change objects
// through setters and compare the values derived from them. Rotations bring rounding, so vectors
// are compared component by component within 1e-4, and both are printed on failure.
void ExpectNear(const glm::vec3& a, const glm::vec3& b) {
  EXPECT_TRUE(glm::all(glm::epsilonEqual(a, b, 1e-4f)))
      << a.x << "," << a.y << "," << a.z << " vs " << b.x << "," << b.y << "," << b.z;
}

TEST(Transform, ChildFollowsParentTranslationRotationAndScale) {
  TestGame game;
  Transform& parent = game->CreateObject("p").transform();
  Transform& child = game->CreateObject("c", &parent).transform();
  child.SetLocalPosition({1, 0, 0});
  parent.SetPosition({10, 0, 0});
  parent.SetEulerAngles({0, 90, 0});  // +x turns to -z
  parent.SetLocalScale({2, 2, 2});
  // The local (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 0, -2) and then moved by the
  // parent's 10 along x.
  ExpectNear(child.position(), {10, 0, -2});
  child.SetPosition({0, 0, 0});
  // The same path backwards: (0, 0, 0) less (10, 0, 0) is (-10, 0, 0), turned back it is (0, 0,
  // -10), and divided by the scale (0, 0, -5).
  ExpectNear(child.localPosition(), {0, 0, -5});
  ExpectNear(parent.forward(), {1, 0, 0});
}

TEST(Transform, SetParentKeepsOrResetsWorldPosition) {
  struct Case {
    bool keepWorld;
    glm::vec3 expectedWorld;
  };
  // Without keepWorld the old (5, 0, 0) stays as the local position, and the parent's (3, 1, 0) is
  // added to it, which gives (8, 1, 0).
  for (const Case& c : {Case{true, {5, 0, 0}}, Case{false, {8, 1, 0}}}) {
    TestGame game;
    Transform& newParent = game->CreateObject("p").transform();
    newParent.SetPosition({3, 1, 0});
    Transform& t = game->CreateObject("t").transform();
    t.SetPosition({5, 0, 0});
    t.SetParent(&newParent, c.keepWorld);
    ExpectNear(t.position(), c.expectedWorld);
    EXPECT_EQ(t.parent(), &newParent);
    EXPECT_EQ(newParent.childCount(), 1);
  }
}

TEST(Transform, ReparentingUnderOwnDescendantIsRefused) {
  TestGame game;
  Transform& a = game->CreateObject("a").transform();
  Transform& b = game->CreateObject("b", &a).transform();
  // Since b is a child of a, accepting this would close a loop in which neither has a root.
  a.SetParent(&b);
  EXPECT_EQ(a.parent(), nullptr);
  EXPECT_EQ(b.parent(), &a);
}

TEST(Transform, EulerAnglesRoundTrip) {
  // Angles must come back in the range they went in: 270 and 350, not -90 and -10.
  for (glm::vec3 e : {glm::vec3(0, 0, 0), glm::vec3(30, 45, 10), glm::vec3(0, 270, 0), glm::vec3(350, 10, 20)}) {
    ExpectNear(ToEulerDegrees(EulerDegrees(e)), e);
  }
}

TEST(Transform, LookAtPointsForwardAtTarget) {
  TestGame game;
  Transform& t = game->CreateObject("cam").transform();
  t.SetPosition({0, 10, -10});
  t.LookAt({0, 0, 0});
  ExpectNear(t.forward(), glm::normalize(glm::vec3(0, -10, 10)));
}

}  // namespace
}  // namespace brawl::testing
