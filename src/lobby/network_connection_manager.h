// NetworkConnectionManager: the lobby's connect and join controls on top of the room client. It connects the
// device to the room service, enters the shared room "morvane" and, as the room's master client, takes every
// member to the scene "Main".
#pragma once

#include <string>

#include "platform/core/engine.h"
#include "platform/rooms/room_client.h"

namespace brawl {

inline constexpr const char* kLobbyRoomName = "morvane";
inline constexpr const char* kSharedSceneName = "Main";
inline constexpr const char* kLobbyNickname = "PlayerName";
inline constexpr const char* kLobbyGameVersion = "v1";

class NetworkConnectionManager : public RoomCallbacks {
 public:
  static Ref<NetworkConnectionManager>& instance(Engine& engine) { return engine.Instance<NetworkConnectionManager>(); }

  // The game version set on connect; a build of another version meets only its own kind.
  std::string gameVersion = kLobbyGameVersion;

  // The first one claims the slot and survives scene changes; a later copy (the lobby built again on a
  // return to the menu) leaves at once, so the controls keep reaching the first.
  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void OnDestroy() override;

  void OnClickConnectToMaster();
  void OnClickConnectToRoom();

  void OnConnectedToMaster() override;
  void OnDisconnected(DisconnectCause cause) override;
  void OnCreateRoomFailed(short returnCode, const std::string& message) override;
  void OnJoinRoomFailed(short returnCode, const std::string& message) override;
  void OnJoinedRoom() override;

  // The room line as it was last logged (empty before a room was entered).
  const std::string& roomLine() const { return roomLine_; }

 private:
  std::string roomLine_;
};

// One line on the lobby's state, for the lobby screen.
std::string LobbyStateText(const RoomClient& client);

}  // namespace brawl

namespace brawl {

class Text;

// Shows LobbyStateText in a text every frame.
class LobbyStatus : public Component {
 public:
  Text* text = nullptr;
  void Update() override;
};

}  // namespace brawl
