// What `brawl simulate` is asked on its command line (checked by RunSimulate, not by the parser).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brawl::app {

struct SimulateOptions {
  std::string attack = "1,2,3,4,5,6";  // character ids by squad slot; 0 or an empty entry leaves a slot empty
  std::string defend = "1,2,3,4,5,6";
  std::string attackUpgrades;  // "4=25,2=18": a character's weapon damage
  std::string defendUpgrades;
  std::string attackFormation;  // position texts by slot, "264:380.005,481:380.005,..."; empty: default places
  std::string defendFormation;
  std::int64_t battles = 100;      // per matchup
  int jobs = 0;                    // 0: every core; never more threads than cores
  std::string shard;               // "K/N": only the K-th of N equal parts of the study, by battle number
  std::vector<std::string> merge;  // shards' --json files to put together instead of playing
  bool matrix = false;
  double limitSeconds = 600;  // a battle not decided by then counts as undecided
  std::string json, csv, plot;
  bool progress = true;
};

}  // namespace brawl::app
