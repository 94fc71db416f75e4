// The program's services, set up the same way for every headless or windowed run.
#include "app/game_services.h"

#include <cstdlib>
#include <memory>

#include "platform/core/engine.h"
#include "platform/net/http_client.h"
#include "platform/store/credential_store.h"
#include "platform/store/data_dir.h"
#include "platform/store/preference_store.h"
#include "rewards/utcp.h"

namespace brawl::app {
namespace {
long MillisFromEnv(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long ms = std::strtol(v, &end, 10);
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
  engine.EmplaceService<PreferenceStore>(dir / "prefs.db");
  engine.EmplaceService<CredentialStore>(dir);
  HttpSettings http;
  http.connectTimeoutMs = MillisFromEnv("BRAWL_HTTP_CONNECT_TIMEOUT_MS", http.connectTimeoutMs);
  http.requestTimeoutMs = MillisFromEnv("BRAWL_HTTP_TIMEOUT_MS", http.requestTimeoutMs);
  engine.EmplaceService<HttpClient>(engine, http).SetBaseUrl(options.server);
  auto& coins = engine.EmplaceService<CoinServiceSettings>();
  coins.host = options.coinHost;
  coins.port = options.coinPort;
  coins.tcp.connectTimeoutMs = static_cast<int>(MillisFromEnv("BRAWL_COIN_CONNECT_TIMEOUT_MS", coins.tcp.connectTimeoutMs));
  coins.tcp.readTimeoutMs = static_cast<int>(MillisFromEnv("BRAWL_COIN_READ_TIMEOUT_MS", coins.tcp.readTimeoutMs));
  return true;
}

}  // namespace brawl::app
