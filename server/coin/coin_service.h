// The coin service: one unframed "user_win:amount:user_lose" message per TCP connection, one answer line.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "server/rules/game.h"

namespace brawl::coin {

struct CoinOptions {
  std::string host = "127.0.0.1";
  int port = 9999;             // 0 picks a free port
  int max_connections = 4096;  // open connections; at the cap the oldest one is answered "busy" and closed
  int max_per_address = 64;
  int quiet_ms = 150;      // the message has no end marker: this much silence after data ends it
  int deadline_ms = 3000;  // a connection that sends nothing usable by then is dropped
  // Out of descriptors, accepting pauses this long, doubling up to the maximum; the failure is logged once per
  // descriptor_log_ms.
  int accept_backoff_ms = 10;
  int accept_backoff_max_ms = 1000;
  int descriptor_log_ms = 5000;
};

// Parses and settles one message; returns the answer line ("OK ..." or "REFUSED ...").
std::string handle_message(rules::Game& game, std::string_view message);

class CoinService {
 public:
  CoinService(rules::Game& game, CoinOptions options);
  ~CoinService();
  int bind();  // returns the bound port
  void run();  // serves until stop(); connections in flight are finished
  void stop();
  // Open connections, those refused at a cap and those closed at a cap for a newcomer (for the metrics).
  struct Connections {
    long long open = 0, refused = 0, gave_way = 0;
  };
  Connections connections() const;

  struct Impl;  // opaque: the sessions of coin_service.cpp reach it

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace brawl::coin
