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
  cli.add_option("--coin-host", o.coinHost, "Coin service host (default: the game server's host)")->envname("BRAWL_COIN_HOST");
  cli.add_option("--coin-port", o.coinPort, "Coin service port")->envname("BRAWL_COIN_PORT")->capture_default_str();
  cli.add_option("--data-dir", o.dataDir, "Preference store and credential directory (default $XDG_DATA_HOME/brawl)")
      ->envname("BRAWL_DATA_DIR");
  cli.add_option("--name", o.name, "Name typed at sign-up")->capture_default_str();
  cli.add_option("--seed", o.seed, "Random seed (same seed, same game)")->capture_default_str();
  cli.add_flag("-q,--quiet", o.quiet, "Print only the summary");

  auto* play = cli.add_subcommand("play", "Play in a window");
  auto* autoplay = cli.add_subcommand("autoplay", "Play headless: sign up if needed, then play as far as the game goes");
  autoplay->add_option("--until", o.until, "Stop at this screen (menu)")->check(CLI::IsMember({"menu"}));
  auto* simulate = cli.add_subcommand("simulate", "Run headless battles between given squads");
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
  if (*simulate) return missing("simulate");
  return 2;
}
