// Options shared by every subcommand of `brawl`.
#pragma once

#include <cstdint>
#include <string>

namespace brawl::app {

struct AppOptions {
  std::string server = "http://127.0.0.1:3000";  // the game server's base URL
  std::string coinHost;  // empty: the game server's host
  int coinPort = 9999;
  std::string dataDir;  // empty: $XDG_DATA_HOME/brawl (or ~/.local/share/brawl)
  std::string name = "player";
  std::uint64_t seed = 1;
  bool quiet = false;
  // autoplay
  std::string until;  // "" plays as far as the game goes; "menu" stops at the main menu
  // demo
  double seconds = 5.0;
};

// The subcommands, one file each; 0 when the job was done.
int RunDemo(const AppOptions& options);
int RunAutoplay(const AppOptions& options);

}  // namespace brawl::app
