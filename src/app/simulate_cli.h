// The command-line options of `brawl simulate` (the program's parser includes this; the checks are RunSimulate's).
#pragma once

#include <CLI/CLI.hpp>

#include "app/simulate_options.h"

namespace brawl::app {

// The options are bound to the fields of s by reference and filled when the app parses, so s must
// outlive that parse. capture_default_str takes the field's value at this moment for the help
// text, so defaults must be in s before this call.
inline void AddSimulateOptions(CLI::App& c, SimulateOptions& s) {
  c.add_option("--attack", s.attack, "Attacking squad: character ids by slot, e.g. 1,2,3,4,5,6")->capture_default_str();
  c.add_option("--defend", s.defend, "Defending squad, the same form")->capture_default_str();
  c.add_option("--attack-upgrades", s.attackUpgrades, "Attackers' weapon damage per character, e.g. 4=25,2=18");
  c.add_option("--defend-upgrades", s.defendUpgrades, "Defenders' weapon damage per character");
  c.add_option("--attack-formation", s.attackFormation,
               "Attackers' places by slot as x:y, comma-separated (default places)");
  c.add_option("--defend-formation", s.defendFormation, "Defenders' places by slot, the same form");
  // This counts battles for each matchup, not for the study: 100 battles over 3 matchups make a
  // study of 300.
  c.add_option("--battles", s.battles, "Battles per matchup")->capture_default_str();
  c.add_option("--jobs", s.jobs, "Threads (0: every core; at most the cores)")->capture_default_str();
  c.add_flag("--matrix", s.matrix, "Every character against every character, one each and six of a kind");
  c.add_option("--limit", s.limitSeconds, "Game seconds after which a battle counts as undecided")
      ->capture_default_str();
  c.add_option("--shard", s.shard, "Play only the K-th of N equal parts of the study (K/N), e.g. on one of N machines");
  // One --merge accepts one or more file names, with no upper bound, so names can follow each
  // other without repeating the option.
  c.add_option("--merge", s.merge, "Put the --json files of a study's shards together into the whole study's table")
      ->expected(1, -1);
  c.add_option("--json", s.json, "Write one row per battle as JSON to this file");
  c.add_option("--csv", s.csv, "Write one row per battle as CSV to this file");
  c.add_option("--plot", s.plot, "Draw the win rates into this .png or .svg file");
}

}  // namespace brawl::app
