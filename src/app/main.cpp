// main() of `brawl`: parses the command line and runs one subcommand.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "app/options.h"

int main(int argc, char** argv) {
  using namespace brawl::app;
  AppOptions o;
  CLI::App cli{"brawl: a real-time 3D squad-brawl game"};
  cli.set_version_flag("--version", "brawl 0.1");
  cli.require_subcommand(1);
  cli.add_option("--server", o.server, "Game server base URL")->envname("BRAWL_SERVER")->capture_default_str();
  cli.add_option("--coin-host", o.coinHost, "Coin service host")->envname("BRAWL_COIN_HOST")->capture_default_str();
  cli.add_option("--coin-port", o.coinPort, "Coin service port")->envname("BRAWL_COIN_PORT")->capture_default_str();
  cli.add_option("--data-dir", o.dataDir, "Preference store and credential directory (default $XDG_DATA_HOME/brawl)")
      ->envname("BRAWL_DATA_DIR");
  cli.add_option("--name", o.name, "Name typed at sign-up")->capture_default_str();
  cli.add_option("--seed", o.seed, "Random seed (same seed, same game)")->capture_default_str();
  cli.add_flag("-q,--quiet", o.quiet, "Print only the summary");

  auto* play = cli.add_subcommand("play", "Play in a window");
  auto* autoplay = cli.add_subcommand("autoplay", "Play headless: sign up if needed, then play as far as the game goes");
  autoplay->add_option("--until", o.until, "Stop at this screen (menu)")->check(CLI::IsMember({"menu"}));
  auto* simulate = cli.add_subcommand("simulate", "Run seeded headless battles between given squads, without a server");
  {
    auto& s = o.simulate;
    simulate->add_option("--attack", s.attack, "Attacking squad: character ids by slot, e.g. 1,2,3,4,5,6")->capture_default_str();
    simulate->add_option("--defend", s.defend, "Defending squad, the same form")->capture_default_str();
    simulate->add_option("--attack-upgrades", s.attackUpgrades, "Attackers' weapon damage per character, e.g. 4=25,2=18");
    simulate->add_option("--defend-upgrades", s.defendUpgrades, "Defenders' weapon damage per character");
    simulate->add_option("--attack-formation", s.attackFormation, "Attackers' places by slot as x:y, comma-separated (default places)");
    simulate->add_option("--defend-formation", s.defendFormation, "Defenders' places by slot, the same form");
    simulate->add_option("--battles", s.battles, "Battles per matchup")->capture_default_str();
    simulate->add_option("--jobs", s.jobs, "Threads (0: every core)")->capture_default_str();
    simulate->add_flag("--matrix", s.matrix, "Every character against every character, one each and six of a kind");
    simulate->add_option("--limit", s.limitSeconds, "Game seconds after which a battle counts as undecided")->capture_default_str();
    simulate->add_option("--json", s.json, "Write one row per battle as JSON to this file");
    simulate->add_option("--csv", s.csv, "Write one row per battle as CSV to this file");
    simulate->add_option("--plot", s.plot, "Draw the win rates into this .png or .svg file");
  }
  auto* demo = cli.add_subcommand("demo", "A headless engine demo over a few simulated seconds");
  demo->add_option("--seconds", o.seconds, "Simulated seconds")->capture_default_str()->check(CLI::PositiveNumber);

  CLI11_PARSE(cli, argc, argv);

  auto missing = [](const char* what) {
    std::fprintf(stderr, "brawl: %s is not available in this build yet\n", what);
    return 2;
  };
  if (*demo) return RunDemo(o);
  if (*autoplay) return RunAutoplay(o);
  if (*play) return missing("play");
  if (*simulate) return RunSimulate(o);
  return 2;
}
