// Which process owns a room, when several brawl-server processes share one PostgreSQL database: a room
// lives on exactly one of them, and a member who reaches another is sent on to the owner.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brawl::rooms {

class RoomDirectory {
 public:
  virtual ~RoomDirectory() = default;
  // Takes the room for this process unless a live owner holds it. Returns the owner's address
  // ("host:port"), which is this process's own when the room is (now) here.
  virtual std::string Claim(const std::string& version, const std::string& name) = 0;
  // Keeps this process's claims alive; a claim not renewed within the lease passes to whoever asks next.
  virtual void Renew(const std::vector<std::pair<std::string, std::string>>& rooms) = 0;
  virtual void Release(const std::string& version, const std::string& name) = 0;
};

// `self` is the address members are sent to for this process's rooms. Throws when the database cannot be opened.
std::unique_ptr<RoomDirectory> OpenPgDirectory(const std::string& url, const std::string& self, int leaseSeconds);

}  // namespace brawl::rooms
