// Bertahan: the defender team's descriptor (object tag and the tags its members seek and hit).
#pragma once

#include <string>
#include <vector>

namespace brawl {

class Bertahan {
 public:
  std::string myTag = "Enemy";
  std::vector<std::string> enemyTag{"Player"};
  std::vector<std::string> whoICanHit{"Player"};
};

}  // namespace brawl
