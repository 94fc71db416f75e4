// Lines that game code draws into the debug view for a while (the window shows them when asked).
#pragma once

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/engine.h"

namespace brawl {

class DebugLines {
 public:
  struct Line {
    glm::vec3 from, to;
    glm::vec4 color;
    double until;  // game time the line disappears
  };
  void DrawRay(Engine& engine, const glm::vec3& from, const glm::vec3& dir, const glm::vec4& color, float seconds) {
    const double now = engine.time().time();
    std::erase_if(lines_, [now](const Line& l) { return l.until < now; });
    lines_.push_back(Line{from, from + dir, color, now + seconds});
  }
  const std::vector<Line>& lines() const { return lines_; }

 private:
  std::vector<Line> lines_;
};

}  // namespace brawl
