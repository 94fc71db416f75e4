// The fighters of the shared scene: the local member's own (keyboard, or a short scripted walk when nobody is
// at the keyboard) that tells the room where it is a few times a second, and the other members' fighters,
// which follow those reports smoothly, a little behind, between the two reports around the time shown.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/rooms/room_client.h"
#include "protocol/room_frames.h"
#include "platform/ui/widgets.h"

namespace brawl {

class LocalFighter : public Component {
 public:
  float moveSpeed = 4.0f;
  float sendInterval = 0.1f;  // seconds between two state reports
  // The scripted walk: legs of this length (seconds) round a square, with a short stop at each corner.
  float legSeconds = 1.2f;
  float stopSeconds = 0.4f;

  void Start() override;
  void FixedUpdate() override;
  void Update() override;
  std::uint8_t animState() const { return anim_; }
  int sent() const { return static_cast<int>(seq_); }

 private:
  glm::vec3 ScriptedDirection() const;
  void Show(std::uint8_t anim);
  std::uint8_t anim_ = 0;
  std::uint32_t seq_ = 0;
  double nextSend_ = 0;
};

class RemoteFighter : public Component {
 public:
  std::uint32_t actor = 0;
  float delay = 0.2f;  // how far behind the newest report the fighter is shown (two report intervals)

  // Reports out of order (older than the newest) are dropped.
  void Push(const rooms::FighterState& state);
  void Update() override;
  int received() const { return received_; }
  float distanceMoved() const { return moved_; }
  std::uint8_t animState() const { return anim_; }

 private:
  std::deque<rooms::FighterState> buffer_;
  bool haveOffset_ = false;
  double offset_ = 0;  // local time minus sender time, the smallest seen
  int received_ = 0;
  float moved_ = 0;
  bool placed_ = false;
  std::uint8_t anim_ = 0;
};

// The look every device gives a member: the catalog character 1 + actor mod 6, so a member looks the same on its own
// screen and on everybody else's.
int LookOf(std::uint32_t actor);

// Keeps the scene's camera at its starting offset from the local member's fighter, eased.
class LobbyCamera : public Component {
 public:
  float speed = 4.0f;
  void LateUpdate() override;

 private:
  glm::vec3 offset_{0.0f};
  bool placed_ = false;
};

// A name over each member's fighter and the member list with the room line (the canvas of the scene).
class LobbyLabels : public Component {
 public:
  Ref<Text> roster;             // the room line and one line per member
  std::vector<Ref<Text>> tags;  // a pool of name tags, one per fighter shown
  float tagHeight = 2.8f;
  void LateUpdate() override;
};

// The scene's keeper: makes the local fighter, a fighter per other member as its first report comes, removes
// the fighter of a member who left, and leaves the room on the way back to the menu.
class SharedPlayground : public RoomCallbacks {
 public:
  void Start() override;
  void OnMemberState(std::uint32_t actor, const std::string& state) override;
  void OnPlayerLeftRoom(const RoomPlayer& player) override;
  void OnLeftRoom() override;
  void OnDisconnected(DisconnectCause cause) override;

  void Leave();
  LocalFighter* local() const { return local_.get(); }
  RemoteFighter* Remote(std::uint32_t actor) const;
  const std::map<std::uint32_t, Ref<RemoteFighter>>& remotes() const { return remotes_; }
  // What this device saw of each other member's fighter while in the scene, those who left included.
  struct Sighting {
    int reports = 0;
    float metresMoved = 0;
  };
  std::map<std::uint32_t, Sighting> Sightings() const;

 private:
  void Forget(std::uint32_t actor);
  void RemoveAll();
  std::map<std::uint32_t, Sighting> gone_;
  Ref<LocalFighter> local_;
  std::map<std::uint32_t, Ref<RemoteFighter>> remotes_;
};

glm::vec3 SpawnPointOf(std::uint32_t actor);

}  // namespace brawl
