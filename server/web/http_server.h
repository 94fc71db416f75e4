// The HTTP front of the game server: cpp-httplib tuned for keep-alive load, with an access log.
#pragma once

#include <memory>
#include <string>

#include "server/api/api.h"

namespace brawl::web {

struct HttpOptions {
  std::string host = "127.0.0.1";
  int port = 3000;  // 0 picks a free port
  int threads = 128;  // one per open keep-alive connection
  bool access_log = true;
};

class HttpServer {
 public:
  HttpServer(api::Api& api, HttpOptions options);
  ~HttpServer();
  // Binds and listens (backlog 1024); returns the bound port. Throws when the port cannot be had.
  int bind();
  // Serves until stop(); requests in flight finish first.
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brawl::web
