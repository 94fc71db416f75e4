// main() of `brawl`: parses the command line and runs one subcommand.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/simulate_cli.h"
#include "app/tour.h"

namespace brawl::app {
namespace {

// Turns the command line into one AppOptions and hands it to the chosen subcommand's function,
// whose return value becomes the exit status. The validators refuse malformed values while CLI11
// parses, before a runner starts. The rows of Commands() drive both halves of main: each row
// becomes a CLI11 subcommand, and after the parse the same rows are walked to find the one that
// was given. The options write straight into the shared AppOptions, so it has to live through the
// parse and the run, and several rows may fill the same field. Usage errors found here end with
// status 2.
constexpr double kMaxDemoSeconds = 24 * 3600;
constexpr double kMaxTimeoutSeconds = 24 * 3600;

// A base URL the HTTP client can talk to: http or https, with a host.
const CLI::Validator kServerUrl(
    [](std::string& url) -> std::string {
      // CLI11 takes an empty return as accepted and any other text as the error message.
      if (url.empty()) return "the server URL is empty";
      std::string lower;
      for (char c : url) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::size_t rest = 0;
      if (lower.rfind("http://", 0) == 0)
        rest = 7;
      else if (lower.rfind("https://", 0) == 0)
        rest = 8;
      else
        return "the server URL must start with http:// or https:// (got '" + url + "')";
      if (rest >= url.size() || url[rest] == '/') return "the server URL names no host";
      // The port, when one is given, is a TCP port: 1 to 65535.
      std::string authority = url.substr(rest, url.find_first_of("/?#", rest) - rest);
      // User information is cut off first, so that a colon inside it is not taken for the port's:
      // "u:p@host:80" leaves "host:80".
      if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
      std::size_t colon = std::string::npos;
      // An IPv6 host has colons of its own, so inside brackets none is looked at and the port's
      // colon must follow the bracket directly. In "[::1]:3000" the bracket closes at 4 and the
      // colon is at 5.
      if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return "the server URL's host is not closed by ']'";
        if (close + 1 < authority.size()) {
          if (authority[close + 1] != ':') return "the server URL has text after its host";
          colon = close + 1;
        }
      } else {
        // Without a colon this stays npos, and the port check below is skipped.
        colon = authority.rfind(':');
      }
      if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        unsigned long value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // from_chars stops at the first character that is not a digit, so end has to reach the end
        // of the text: "80a" stops after 80 and is refused. A colon with nothing after it is
        // refused too.
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
          return "the server URL's port must be a number from 1 to 65535 (got '" + port + "')";
      }
      return {};
    },
    "http(s) URL");

const CLI::Validator kNonEmpty([](std::string& s) -> std::string { return s.empty() ? "it is empty" : ""; },
                               "non-empty");

// Decimal digits only, within 64 bits: no sign, no capping of larger values.
const CLI::Validator kSeedValue(
    [](std::string& s) -> std::string {
      std::uint64_t v = 0;
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      // A number too large for 64 bits shows in ec, and left-over text, as in "12x", shows in end.
      if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return "the seed must be a whole number from 0 to 18446744073709551615 (got '" + s + "')";
      return {};
    },
    "0..2^64-1");

// max is captured by value because the check runs during the parse, long after this call has
// returned.
CLI::Validator SecondsUpTo(double max) {
  return CLI::Validator(
      [max](std::string& s) -> std::string {
        double v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // from_chars also reads "inf" and "nan" as doubles. The isfinite test is what stops nan,
        // since neither v <= 0 nor v > max is true for it.
        if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v <= 0 || v > max)
          return "expected seconds above 0 and at most " + std::to_string(static_cast<long>(max)) + " (got '" + s +
                 "')";
        return {};
      },
      "SECONDS in (0, " + std::to_string(static_cast<long>(max)) + "]");
}

// A window size as WIDTHxHEIGHT.
void AddSizeOption(CLI::App& c, AppOptions& o, const char* what) {
  // One text fills two fields, so a callback splits it instead of a plain binding. It keeps a
  // reference to the options, which must still exist when the parse runs.
  c.add_option_function<std::string>(
       "--size",
       [&o](const std::string& size) {
         int w = 0, h = 0;
         char x = 0;
         // %c takes whatever character stands between the numbers, so the x is tested apart:
         // "1280*720" converts all three parts and is still refused.
         if (std::sscanf(size.c_str(), "%d%c%d", &w, &x, &h) != 3 || x != 'x' || w < 160 || h < 120 || w > 16384 ||
             h > 16384)
           throw CLI::ValidationError("--size", "expected WIDTHxHEIGHT, e.g. 1280x720 (got '" + size + "')");
         // Both fields are written only after the whole test, so a refused size leaves the earlier
         // values alone.
         o.windowWidth = w;
         o.windowHeight = h;
       },
       what)
      ->default_str("1280x720");
}

// The options every subcommand takes, before or after its name.
void AddCommonOptions(CLI::App& app, AppOptions& o) {
  const char* group = "Common options";
  app.add_option("--server", o.server, "Game server base URL (http or https)")
      ->envname("BRAWL_SERVER")
      ->capture_default_str()
      ->check(kServerUrl)
      ->group(group);
  app.add_option("--coin-host", o.coinHost, "Coin service host (default: the game server's host)")
      ->envname("BRAWL_COIN_HOST")
      ->capture_default_str()
      ->group(group);
  app.add_option("--coin-port", o.coinPort, "Coin service port")
      ->envname("BRAWL_COIN_PORT")
      ->capture_default_str()
      ->check(CLI::Range(1, 65535))
      ->group(group);
  app.add_option("--room-host", o.roomHost, "Room service host (default: the game server's host)")
      ->envname("BRAWL_ROOM_HOST")
      ->group(group);
  app.add_option("--room-port", o.roomPort, "Room service port")
      ->envname("BRAWL_ROOM_PORT")
      ->capture_default_str()
      ->check(CLI::Range(1, 65535))
      ->group(group);
  // An empty value is refused because DataDirOf takes an empty string to mean the default
  // directory.
  app.add_option("--data-dir", o.dataDir, "Preference store, credentials and log file (default $XDG_DATA_HOME/brawl)")
      ->envname("BRAWL_DATA_DIR")
      ->check(kNonEmpty)
      ->group(group);
  app.add_option("--name", o.name, "Name typed at sign-up")->capture_default_str()->group(group);
  app.add_option("--seed", o.seed, "Random seed (same seed, same game)")
      ->capture_default_str()
      ->check(kSeedValue)
      ->group(group);
  app.add_flag("-q,--quiet", o.quiet, "Print only the summary")->group(group);
  app.add_flag("-v,--verbose", o.verbose, "Also print the game's own log lines (they always go to the log file)")
      ->group(group);
}

// One subcommand: its name, what it does, its own options and the function that runs it (none: not in
// this build yet). Adding a subcommand is one row in Commands() with its `int RunX(const AppOptions&)`
// (declared in options.h); adding a flag to one is a line in its row's options, with the field in AppOptions.
struct Command {
  const char* name;
  const char* about;
  std::function<void(CLI::App&, AppOptions&)> options;
  // A plain function pointer, so a lambda used in a row must capture nothing. When it is null,
  // main reports the subcommand as unavailable and ends with 2.
  int (*run)(const AppOptions&);
};

std::vector<Command> Commands() {
  return {
      {"play", "Play in a window",
       [](CLI::App& c, AppOptions& o) {
         AddSizeOption(c, o, "Window size WIDTHxHEIGHT");
         c.add_flag("--fullscreen", o.fullscreen, "Fill the screen");
         c.add_option("--screenshots", o.screenshots, "Save a PNG at every screen change into this folder");
         c.add_option("--scene", o.scene, "Start in this scene (Menu, Battle, Map, Sandbox)");
         c.add_flag("--fps", o.showFps, "Show the frame time in the window's corner (F3 toggles it)");
       },
       RunPlay},
      {"autoplay", "Play headless: sign up if needed, then play as far as the game goes",
       [](CLI::App& c, AppOptions& o) {
         c.add_option("--until", o.until, "Stop at this screen (menu)")->check(CLI::IsMember({"menu"}));
         c.add_option("--timeout", o.timeoutSeconds, "Give up after this many seconds of wall time")
             ->capture_default_str()
             ->check(SecondsUpTo(kMaxTimeoutSeconds));
         c.add_flag("--sign-up-afresh", o.signUpAfresh,
                    "When the server does not know the stored account, keep it aside and sign up anew");
         auto* tour = c.add_flag("--tour", o.tour, "Visit every screen through its controls, printing what each shows");
         auto* lobby = c.add_flag("--lobby", o.lobby, "Join the multiplayer room and walk in the shared scene instead");
         // Two different runs: which one was meant is not guessed.
         tour->excludes(lobby);
         // Fills the same field as the demo's --seconds, so the 5.0 in AppOptions is the default
         // of both.
         c.add_option("--seconds", o.seconds, "With --lobby: seconds to stay in the shared scene")
             ->check(SecondsUpTo(kMaxDemoSeconds));
         c.add_flag("--window", o.window, "Draw the game in a window while it plays");
         c.add_option("--screenshots", o.screenshots, "With --window: save PNGs of each screen and battle moment here");
         AddSizeOption(c, o, "With --window: window size WIDTHxHEIGHT");
       },
       [](const AppOptions& o) {
         // This rule spans two options, which a check on a single value cannot see, so it is
         // tested when the subcommand runs, with the status of a usage error.
         if (!o.screenshots.empty() && !o.window) {
           std::fprintf(stderr, "brawl: --screenshots needs --window\n");
           return 2;
         }
         // The order of the two tests does not matter for the result, since the parser has already
         // refused --tour together with --lobby.
         return o.lobby ? RunAutoplayLobby(o) : o.tour ? RunTour(o) : RunAutoplay(o);
       }},
      {"simulate", "Run seeded headless battles between given squads, without a server",
       [](CLI::App& c, AppOptions& o) { AddSimulateOptions(c, o.simulate); }, RunSimulate},
      {"replay", "Play a battle's replay again headless and compare it with the recording",
       [](CLI::App& c, AppOptions& o) {
         // Refers into the AppOptions that main owns, so the fields bound here remain valid after
         // this lambda returns.
         auto& r = o.replay;
         c.add_option("file", r.file, "A replay file (the data directory keeps them under replays/)");
         auto* dir = c.add_option("--check", r.checkDir, "Check every replay in this folder instead");
         auto* server = c.add_option("--check-server", r.checkServer,
                                     "Check every unchecked replay the game server at this URL keeps, and post "
                                     "each verdict (the operator's verifier; loopback only on the server's side)")
                            ->check(kServerUrl);
         // Only the two check modes are set against each other here. A FILE given together with
         // one of them gets through the parser and is refused by RunReplay, which counts the
         // sources.
         server->excludes(dir);
         c.add_option("--jobs", r.jobs, "With --check or --check-server: threads (0: every core)")
             ->capture_default_str();
         c.add_flag("--window", o.window, "Draw FILE in a window with the playback controls")->excludes(dir, server);
         AddSizeOption(c, o, "With --window: window size WIDTHxHEIGHT");
         c.add_flag("--fullscreen", o.fullscreen, "With --window: fill the screen");
         c.add_option("--screenshots", o.screenshots,
                      "With --window: save a PNG mid-battle and when first paused into this folder");
         c.add_option("--limit", r.limitSeconds, "Game seconds after which a replayed battle counts as undecided")
             ->capture_default_str()
             ->check(SecondsUpTo(86400));
       },
       RunReplay},
      {"demo", "A headless engine demo over a few simulated seconds",
       [](CLI::App& c, AppOptions& o) {
         c.add_option("--seconds", o.seconds, "Simulated seconds")
             ->capture_default_str()
             ->check(SecondsUpTo(kMaxDemoSeconds));
       },
       RunDemo},
  };
}

}  // namespace
}  // namespace brawl::app

int main(int argc, char** argv) {
  using namespace brawl::app;
  AppOptions o;
  CLI::App cli{"brawl: a real-time 3D squad-brawl game"};
  cli.set_version_flag("--version", "brawl 0.1");
  // No subcommand at all is let through, so that the end of main can answer with its own message
  // and the list of names.
  cli.require_subcommand(0, 1);
  AddCommonOptions(cli, o);

  const std::vector<Command> commands = Commands();
  // Holds pointers into commands, so that vector must not be changed or moved while this one is in
  // use.
  std::vector<std::pair<const Command*, CLI::App*>> parsed;
  std::string known;
  for (const Command& c : commands) {
    CLI::App* sub = cli.add_subcommand(c.name, c.about);
    // The same options are registered a second time, on the subcommand but bound to the same
    // fields. That is what lets them stand on either side of its name.
    AddCommonOptions(*sub, o);
    if (c.options) c.options(*sub, o);
    parsed.emplace_back(&c, sub);
    known += (known.empty() ? "" : ", ") + std::string(c.name);
  }
  cli.add_subcommand("help", "Print this help and exit");
  known += ", help";
  // What the program does not know is kept, so it can be named in the error (subcommands keep refusing theirs).
  cli.allow_extras();

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive here as well, with code 0. CLI11 has a different code for each
    // kind of error, and they are all folded into 2.
    const int code = cli.exit(e);
    return code == 0 ? 0 : 2;
  }
  // Looked at before any subcommand runs, so a mistyped option stops the program instead of being
  // ignored.
  if (const auto extra = cli.remaining(); !extra.empty()) {
    const std::string& first = extra.front();
    if (first.rfind('-', 0) == 0)
      std::fprintf(stderr, "brawl: unknown option '%s'; see brawl --help\n", first.c_str());
    else
      std::fprintf(stderr, "brawl: unknown subcommand '%s' (known: %s); see brawl --help\n", first.c_str(),
                   known.c_str());
    return 2;
  }
  // help has no row in Commands(), so without this branch the loop below would match nothing and
  // main would ask for a subcommand.
  if (cli.got_subcommand("help")) {
    // The whole program's help (App::help would describe the `help` subcommand itself).
    std::printf("%s", cli.get_formatter()->make_help(&cli, argv[0], CLI::AppFormatMode::Normal).c_str());
    return 0;
  }
  for (auto& [command, sub] : parsed) {
    // A CLI::App converts to true once it has been parsed, so this passes over the subcommands
    // that were not given.
    if (!*sub) continue;
    if (command->run) return command->run(o);
    std::fprintf(stderr, "brawl: %s is not available in this build yet\n", command->name);
    return 2;
  }
  std::fprintf(stderr, "brawl: a subcommand is required (%s); see brawl --help\n", known.c_str());
  return 2;
}
