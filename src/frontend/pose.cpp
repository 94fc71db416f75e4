// Poses from the Animator's state: a few rotations of limbs and the whole figure, enough to read the fight.
#include "frontend/pose.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render/animator.h"
#include "platform/render/animation_names.h"

namespace brawl::frontend {

// Turns an animator's state into joint angles and then into a matrix for each part. PoseOf notes
// in seen_ when it first saw the current state, and the age since then drives the one-shot moves,
// while running and victory follow the game clock. PartMatrix applies the resulting Pose to a
// single part. EndFrame must run once a frame after the PoseOf calls, since it drops the entries
// they left untouched.
Pose Poser::PoseOf(const Animator& animator, double now) {
  Pose p;
  if (!animator.enabled()) return p;  // limp: physics moves the body
  const std::string& state = animator.isInTransition() ? animator.nextState() : animator.currentState();
  Seen& s = seen_[&animator];
  if (s.state != state) {
    s.state = state;
    s.since = now;
  }
  s.touched = true;
  const float age = static_cast<float>(now - s.since);
  const float t = static_cast<float>(now);
  // The run swing comes first and the state branches overwrite parts of it: an attacker on the
  // move keeps running legs while the right arm cuts.
  if (animator.GetBool(anim::kMoving)) {
    const float swing = 35.0f * std::sin(t * 11.0f);
    p.legLeft = swing;
    p.legRight = -swing;
    p.armLeft = -swing * 0.8f;
    p.armRight = swing * 0.8f;
  }
  if (state == anim::kAttack && age < 0.5f) {
    // Raise overhead, then cut down in front (negative angles swing forward).
    const float k = age / 0.5f;
    // The arm rises to -160 degrees by 0.175 s (k = 0.35), then falls to -50 at 0.5 s.
    p.armRight = k < 0.35f ? -160.0f * (k / 0.35f) : -160.0f + 110.0f * ((k - 0.35f) / 0.65f);
  } else if (state == anim::kHit && age < 0.35f) {
    // Half a sine wave: upright at 0, 25 degrees at 0.175 s, upright again at 0.35 s.
    p.lean = 25.0f * std::sin(age / 0.35f * 3.14159f);
    p.armLeft = p.armRight = -30.0f;
  } else if (state == anim::kVictory) {
    const float hop = std::abs(std::sin(t * 6.0f)) * 0.45f;
    p.whole = glm::translate(glm::mat4(1.0f), {0, hop, 0});
    p.armLeft = p.armRight = -165.0f + 15.0f * std::sin(t * 12.0f);
  } else if (state == anim::kHitByCar) {
    // Thrown: tumbling head over heels about the hips.
    p.whole = glm::translate(glm::mat4(1.0f), {0, 0.9f, 0}) *
              glm::rotate(glm::mat4(1.0f), age * 9.0f, glm::vec3(1, 0, 0.3f)) *
              glm::translate(glm::mat4(1.0f), {0, -0.9f, 0});
    p.armLeft = p.armRight = -120.0f;
    p.legLeft = 30.0f;
    p.legRight = -30.0f;
  }
  return p;
}

void Poser::EndFrame() {
  for (auto it = seen_.begin(); it != seen_.end();) {
    // A limp animator returns from PoseOf before it is touched, so its entry goes too and its
    // state starts at age 0 when it is enabled again.
    if (!it->second.touched) {
      it = seen_.erase(it);
    } else {
      it->second.touched = false;
      ++it;
    }
  }
}

glm::mat4 PartMatrix(const Pose& pose, const MeshRenderer& part, glm::vec3 shoulder) {
  auto about = [](glm::vec3 pivot, float degrees) {
    return glm::translate(glm::mat4(1.0f), pivot) *
           glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(1, 0, 0)) *
           glm::translate(glm::mat4(1.0f), -pivot);
  };
  // A limb turns about its top end.
  const float half = part.shape == Shape::Box || part.shape == Shape::Sphere ? part.size.y * 0.5f : part.size.y;
  // A box 0.8 high with offset y 1.0 turns about y 1.4.
  const glm::vec3 top = part.offset + glm::vec3(0, half, 0);
  switch (part.part) {
    case BodyPart::ArmLeft:
      return pose.whole * about(top, pose.armLeft);
    case BodyPart::ArmRight:
      return pose.whole * about(top, pose.armRight);
    case BodyPart::Weapon:
      // The weapon turns about the shoulder by the right arm's angle, so it follows the arm's
      // swing.
      return pose.whole * about(shoulder, pose.armRight);
    case BodyPart::LegLeft:
      return pose.whole * about(top, pose.legLeft);
    case BodyPart::LegRight:
      return pose.whole * about(top, pose.legRight);
    case BodyPart::Body:
    case BodyPart::Head:
      return pose.whole * about({0, 0, 0}, -pose.lean);
    case BodyPart::None:
      break;
  }
  return pose.whole;
}

}  // namespace brawl::frontend
