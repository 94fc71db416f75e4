// What `brawl simulate` is asked on its command line (checked by RunSimulate, not by the parser).
#pragma once

#include <string>

namespace brawl::app {

struct SimulateOptions {
  std::string attack = "1,2,3,4,5,6";  // character ids by squad slot; 0 or an empty entry leaves a slot empty
  std::string defend = "1,2,3,4,5,6";
  std::string attackUpgrades;  // "4=25,2=18": a character's weapon damage
  std::string defendUpgrades;
  std::string attackFormation;  // position texts by slot, "264:380.005,481:380.005,..."; empty: default places
  std::string defendFormation;
  int battles = 100;
  int jobs = 0;  // 0: every core
  bool matrix = false;
  double limitSeconds = 600;  // a battle not decided by then counts as undecided
  std::string json, csv, plot;
  bool progress = true;
};

}  // namespace brawl::app
