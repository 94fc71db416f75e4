// The room service: members meet in named rooms, follow the master's scene and relay their state to each other.
// Wire form: src/protocol/room_frames.h; described in server/README.md.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace brawl::rooms {

struct RoomOptions {
  std::string host = "127.0.0.1";
  int port = 5055;                          // 0 picks a free port
  std::string region = "local";             // what clients are told they are connected to
  std::uint32_t max_frame = 16 * 1024;      // bytes of one payload
  int max_members = 128;                    // per room
  int max_rate = 60;                        // messages per second per connection (a one-second burst allowed)
  int idle_ms = 15000;                      // a connection silent this long is closed
  std::size_t max_queued_bytes = 1u << 20;  // a member that reads slower than this is dropped
  // Bytes queued for every member together: past it, the member with the most queued is dropped.
  std::size_t max_total_queued_bytes = 64u << 20;
  int max_connections = 4096;            // open connections in all; past it the oldest not in a room gives way
  int max_per_address = 64;              // the same for one client address
  std::uint32_t max_state_bytes = 1024;  // one member state; a larger one ends the connection
  // States of one member relayed a second (a one-second burst allowed); one coming faster is kept as the
  // member's latest (a joiner's snapshot has it) but not relayed.
  int max_state_rate = 30;
  // Out of descriptors: accepting pauses this long at first, doubling up to the longest, the oldest connections
  // not in a room are closed, and the condition is logged once per `descriptor_log_ms`.
  int accept_backoff_ms = 10;
  int accept_backoff_max_ms = 1000;
  int descriptor_log_ms = 5000;
  // Several processes on one PostgreSQL database: each room is owned by one of them (a lease renewed while
  // the room lives) and a member who asks another process is sent on to the owner. Empty: rooms are local.
  std::string directory_url;
  std::string advertise;  // "host:port" members are sent to for this process (default: host and bound port)
  int lease_s = 15;
};

struct RoomCounters {
  int connections = 0;
  int rooms = 0;
  int members = 0;
  std::size_t queued_bytes = 0;  // waiting to be written, all members together
};

class RoomService {
 public:
  explicit RoomService(RoomOptions options);
  ~RoomService();
  RoomService(const RoomService&) = delete;
  RoomService& operator=(const RoomService&) = delete;
  int bind();   // returns the bound port
  void run();   // serves on the calling thread until stop()
  void stop();  // from any thread
  // A snapshot, taken on the service's thread (blocks until it answers; only while run() serves).
  RoomCounters counters();
  // The same for the metrics: nullopt when the service's thread does not answer within `wait_ms` (not serving).
  std::optional<RoomCounters> counters_within(int wait_ms);
  // Connections refused at a cap, and closed at a cap for a newcomer (any thread, never blocks).
  long long refused() const;
  long long gave_way() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace brawl::rooms
