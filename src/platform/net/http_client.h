// HttpClient: the engine service that runs every WebRequest over one libcurl multi handle, pumped once a frame.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace brawl {

class Engine;
struct HttpCore;

struct HttpSettings {
  long connectTimeoutMs = 10000;  // a server that never accepts ends as a connection error
  long requestTimeoutMs = 30000;  // a whole request that never finishes ends the same way
  std::size_t maxBodyBytes = 16u << 20;
  // Headless: while a request is in flight, frames keep to the wall clock, so game time passes at the real
  // rate and what a scene times while it waits (an ad's countdown, a battle's length) is the wait as it was.
  bool paceHeadlessTime = false;
};

// Name of the game server's session cookie.
inline constexpr const char* kSessionCookieName = "brawl_session";
// Credential entry that keeps the session (its origin and value) between runs.
inline constexpr const char* kSessionCredential = "brawl_session";

class HttpClient {
 public:
  HttpClient(Engine& engine, HttpSettings settings = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpSettings& settings();

  // The game server this engine talks to: every request URL is this followed by the endpoint's path.
  static constexpr const char* kDefaultBaseUrl = "http://127.0.0.1:3000";
  const std::string& baseUrl() const { return baseUrl_; }
  // Drops trailing slashes; an empty URL means the default.
  void SetBaseUrl(std::string url);
  // Advances every transfer without blocking and completes the finished ones (the frame pump calls it).
  void Pump();
  // Blocks up to `ms` for socket activity; for headless loops and tests that wait on a real server.
  void Wait(int ms);
  int inFlight() const;

  // The session the game server set last (empty when none), and forgetting it (memory and storage).
  std::string sessionCookie() const;
  void ClearSession();

  const std::shared_ptr<HttpCore>& core() const { return core_; }

 private:
  Engine& engine_;
  std::shared_ptr<HttpCore> core_;
  int pumpId_ = 0;
  int pacerId_ = 0;
  std::string baseUrl_ = kDefaultBaseUrl;
};

}  // namespace brawl
