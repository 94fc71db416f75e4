// The program's services, set up the same way for every headless or windowed run.
#include "app/game_services.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/room_settings.h"
#include "battle/battle_recorder.h"
#include "content/battle/battle_scene.h"
#include "content/main/main_scene.h"
#include "content/map/map_scene.h"
#include "content/menu/menu_scene.h"
#include "content/sandbox/sandbox_scene.h"
#include "platform/core/engine.h"
#include "platform/net/http_client.h"
#include "platform/store/credential_store.h"
#include "platform/store/data_dir.h"
#include "platform/store/preference_store.h"
#include "rewards/utcp.h"

namespace brawl::app {
namespace {
// Builds up an engine's services from the options and the environment, in a fixed order that stops
// at the first step the program cannot do without. The data directory and its lock come first,
// because the log file, the stores and the replay shelf are all given that path. A failure returns
// false with its reason, and services already added stay in the engine. The network settings come
// last and cannot fail the call. Scene registration is a separate call, so a caller such as
// RunPlay can open its window in between.
long MillisFromEnv(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long ms = std::strtol(v, &end, 10);
  // strtol stops at the first character it cannot use, so asking for the end of the text refuses
  // "500ms" whole instead of reading 500. Zero, negative numbers and plain words give the fallback
  // too.
  return (end && *end == '\0' && ms > 0) ? ms : fallback;
}
}  // namespace

std::filesystem::path DataDirOf(const AppOptions& options) {
  return options.dataDir.empty() ? DefaultDataDir() : std::filesystem::path(options.dataDir);
}

bool InstallGameServices(Engine& engine, const AppOptions& options, std::string& why) {
  const auto dir = DataDirOf(options);
  if (!EnsurePrivateDir(dir)) {
    why = "cannot create the data directory " + dir.string();
    return false;
  }
  // Before anything is read: a second program on the same directory would mix two players' state.
  auto& lock = engine.EmplaceService<DataDirLock>(dir);
  if (!lock.locked()) {
    why = lock.why();
    return false;
  }
  // The game's own lines go to the log file; the console shows errors unless asked for everything.
  const auto logFile = dir / kLogFileName;
  // Unlike the lock and the stores, a log file that cannot be opened is only reported, and the
  // set-up goes on.
  if (!engine.log().SetFile(logFile.string()))
    engine.log().Error("cannot write the log file " + logFile.string() + ": " + engine.log().fileError());
  engine.log().SetEchoErrorsOnly(!options.verbose);
  auto& prefs = engine.EmplaceService<PreferenceStore>(dir / "prefs.db");
  if (!prefs.persistent()) {
    why = "the preference store " + prefs.file().string() + " cannot be used (see the error above)";
    return false;
  }
  auto& credentials = engine.EmplaceService<CredentialStore>(dir);
  if (!credentials.persistent()) {
    why = "the credential storage in " + dir.string() + " cannot be used";
    return false;
  }
  if (!credentials.Check(why)) {
    why += "; move it away to start afresh";
    return false;
  }
  // Every battle's replay is kept in the data directory (the last BRAWL_REPLAYS_KEPT, 50 by default).
  auto& shelf = engine.EmplaceService<ReplayShelf>();
  shelf.dir = dir;
  // atoi gives 0 for text that is not a number, and max lifts that to 1, so "abc", "0" and "-5"
  // all set 1 rather than the default.
  if (const char* kept = std::getenv("BRAWL_REPLAYS_KEPT")) shelf.keep = std::max(1, std::atoi(kept));
  HttpSettings http;
  // The struct's own value is the fallback, so the defaults stay in HttpSettings alone.
  http.connectTimeoutMs = MillisFromEnv("BRAWL_HTTP_CONNECT_TIMEOUT_MS", http.connectTimeoutMs);
  http.requestTimeoutMs = MillisFromEnv("BRAWL_HTTP_TIMEOUT_MS", http.requestTimeoutMs);
  engine.EmplaceService<HttpClient>(engine, http).SetBaseUrl(options.server);
  ApplyRoomSettings(engine, options);
  auto& coins = engine.EmplaceService<CoinServiceSettings>();
  coins.host = options.coinHost;
  coins.port = options.coinPort;
  coins.tcp.connectTimeoutMs =
      static_cast<int>(MillisFromEnv("BRAWL_COIN_CONNECT_TIMEOUT_MS", coins.tcp.connectTimeoutMs));
  coins.tcp.readTimeoutMs = static_cast<int>(MillisFromEnv("BRAWL_COIN_READ_TIMEOUT_MS", coins.tcp.readTimeoutMs));
  return true;
}

void RegisterGameScenes(Engine& engine) {
  RegisterMenuScene(engine);
  RegisterBattleScene(engine);
  RegisterMapScene(engine);
  RegisterSandboxScene(engine);
  RegisterMainScene(engine);
}

}  // namespace brawl::app
