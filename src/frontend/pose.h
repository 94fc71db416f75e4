// Pose: how a figure's parts move for the state its Animator shows (idle, run, swing, hit, win, hit by car).
#pragma once

#include <string>
#include <unordered_map>

#include <glm/glm.hpp>

#include "platform/render/mesh_renderer.h"

namespace brawl {
class Animator;
class GameObject;
}  // namespace brawl

namespace brawl::frontend {

struct Pose {
  glm::mat4 whole{1.0f};                                       // applied to every part, in object space
  float armLeft = 0, armRight = 0, legLeft = 0, legRight = 0;  // swing about the shoulder/hip, degrees forward
  float lean = 0;                                              // body and head tilt backwards, degrees
};

class Poser {
 public:
  // The pose of an object with this animator at game time `now`; remembers when each state began.
  Pose PoseOf(const Animator& animator, double now);
  // Forgets animators not seen since the last call (once a frame).
  void EndFrame();

 private:
  struct Seen {
    std::string state;
    double since = 0;
    bool touched = false;
  };
  std::unordered_map<const Animator*, Seen> seen_;
};

// The extra transform of one part in object space, about its own joint.
glm::mat4 PartMatrix(const Pose& pose, const MeshRenderer& part, glm::vec3 shoulder);

}  // namespace brawl::frontend
