// Penyerang: the attacker team's descriptor (object tag and the tags its members seek and hit).
#pragma once

#include <string>
#include <vector>

namespace brawl {

class Penyerang {
 public:
  std::string myTag = "Player";
  std::vector<std::string> enemyTag{"Enemy"};
  std::vector<std::string> whoICanHit{"Enemy"};
};

}  // namespace brawl
