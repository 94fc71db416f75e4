// RoomClient: the engine's connection to the room service — rooms by name, the master client, the members,
// scene loads the room follows and the members' relayed state. The socket is non-blocking and worked once a
// frame from the engine's frame pump, which also delivers every callback, so callbacks run on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "protocol/room_frames.h"

namespace brawl {

class Engine;

// What the client is set to before it connects.
struct RoomSettings {
  bool offlineMode = false;
  std::string nickname;
  bool automaticallySyncScene = false;  // follow the master client's scene loads
  std::string gameVersion;              // only clients of the same version meet
  // Where the room service is (the program sets them from --room-host/--room-port).
  std::string host = "127.0.0.1";
  int port = rooms::kDefaultPort;
  int connectTimeoutMs = 5000;
  int pingIntervalMs = 2000;
  int silenceTimeoutMs = 10000;  // nothing heard from the service this long ends the connection
  // State messages beyond this many a wall-clock second are dropped here (a newer one follows), so that a
  // fast frame rate never trips the service's own bound of messages a second.
  int maxStatesPerSecond = 20;
  // The most members a room holds: an announcement past it is ignored.
  std::uint32_t maxMembers = rooms::kMaxRoomMembers;
};

enum class DisconnectCause {
  None,
  ConnectFailed,  // the service could not be reached
  ClientClosed,   // this side called Disconnect
  ServerClosed,   // the service closed the connection
  ServerTimeout,  // the service ended an idle connection
  ClientTimeout,  // the service stopped answering
  ProtocolError,  // the service sent something this client cannot read
};
const char* CauseName(DisconnectCause cause);

struct RoomPlayer {
  std::uint32_t actorNumber = 0;
  std::string nickName;
  bool isLocal = false;
};

struct RoomInfo {
  std::string name;
  std::uint32_t masterActor = 0;
  std::vector<RoomPlayer> players;  // in order of entry
  int playerCount() const { return static_cast<int>(players.size()); }
  const RoomPlayer* Find(std::uint32_t actor) const;
};

// Base of components that hear the client: enabled ones are called, in the order they were enabled.
class RoomCallbacks : public Component {
 public:
  virtual void OnConnectedToMaster() {}
  virtual void OnDisconnected(DisconnectCause) {}
  virtual void OnJoinedRoom() {}
  virtual void OnLeftRoom() {}
  virtual void OnCreateRoomFailed(short /*returnCode*/, const std::string& /*message*/) {}
  virtual void OnJoinRoomFailed(short /*returnCode*/, const std::string& /*message*/) {}
  virtual void OnPlayerEnteredRoom(const RoomPlayer&) {}
  virtual void OnPlayerLeftRoom(const RoomPlayer&) {}
  virtual void OnMasterClientSwitched(const RoomPlayer&) {}
  // A state message another member of the room sent (see SendState).
  virtual void OnMemberState(std::uint32_t /*actor*/, const std::string& /*state*/) {}

  void OnEnable() override;
  void OnDisable() override;
};

class RoomClient {
 public:
  explicit RoomClient(Engine& engine);
  ~RoomClient();
  RoomClient(const RoomClient&) = delete;
  RoomClient& operator=(const RoomClient&) = delete;

  RoomSettings& settings() { return settings_; }
  const RoomSettings& settings() const { return settings_; }

  // Connects to settings().host:port; false (and nothing started) when offline, already connected or
  // connecting. The outcome arrives as OnConnectedToMaster or OnDisconnected(ConnectFailed).
  bool ConnectUsingSettings();
  void Disconnect();
  // Enters the room of this name, creating it when there is none; false when not connected or already
  // in (or entering) a room. The outcome arrives as OnJoinedRoom or a failure callback.
  bool JoinOrCreateRoom(const std::string& name);
  bool LeaveRoom();
  // Loads the scene here; as the master client in a room, the room's other members load it too.
  void LoadLevel(const std::string& scene);
  // Relays a small state message to the room's other members; false (dropped) when not in a room or over
  // settings().maxStatesPerSecond.
  bool SendState(const std::string& state);

  // Being sent on to the room's own process is no new connection as far as the game is concerned: the
  // connection counts as kept while the redirect is under way.
  bool IsConnected() const { return phase_ == Phase::Connected || (redirected_ && phase_ != Phase::Disconnected); }
  bool IsConnecting() const { return !redirected_ && (phase_ == Phase::Connecting || phase_ == Phase::Handshake); }
  bool InRoom() const { return room_.has_value(); }
  bool IsMasterClient() const { return room_ && room_->masterActor == localActor_; }
  const RoomInfo* CurrentRoom() const { return room_ ? &*room_ : nullptr; }
  std::uint32_t localActor() const { return localActor_; }
  const std::string& CloudRegion() const { return region_; }
  DisconnectCause lastCause() const { return lastCause_; }
  // What ended the last connection, for a person: the service's farewell, the frame that could not be read,
  // a close in the middle of a frame (empty when this side closed it or nothing was said).
  const std::string& lastReason() const { return reason_; }
  // Whether a redirect to the room's own process is under way: the connection counts as kept meanwhile.
  bool IsRedirecting() const { return redirected_; }
  const std::string& lastServiceMessage() const { return byeReason_; }

  // Works the socket without blocking and delivers callbacks (the frame pump calls it).
  void Pump();
  // Blocks up to `ms` for socket activity; for headless loops and tests that wait on a real service.
  void Wait(int ms);

  void AddTarget(RoomCallbacks& target);
  void RemoveTarget(RoomCallbacks& target);

 private:
  enum class Phase { Disconnected, Connecting, Handshake, Connected };
  bool Open(const std::string& host, int port);
  template <class M>
  void Queue(const M& message);
  void Flush();
  void Receive();
  void Handle(const std::string& payload);
  void Drop(DisconnectCause cause, std::string reason = {});
  template <class F>
  void Each(const char* hook, F&& f);

  Engine& engine_;
  RoomSettings settings_;
  int pumpId_ = 0;
  int fd_ = -1;
  Phase phase_ = Phase::Disconnected;
  bool joining_ = false;
  std::string joinRoom_;  // the room asked for, kept while another process of the service is asked
  int redirects_ = 0;
  int connection_ = 0;
  bool redirected_ = false;  // connected again to the room's owner: the join goes on there
  std::int64_t connectStartMs_ = 0, lastHeardMs_ = 0, lastPingMs_ = 0;
  double stateTokens_ = 0;
  std::int64_t stateRefillMs_ = 0;
  std::string out_;
  std::unique_ptr<rooms::FrameBuffer> in_;
  std::uint32_t localActor_ = 0;
  std::string region_;
  std::optional<RoomInfo> room_;
  DisconnectCause lastCause_ = DisconnectCause::None;
  std::string byeReason_, reason_;
  std::vector<Ref<RoomCallbacks>> targets_;
};

}  // namespace brawl
