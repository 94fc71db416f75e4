/*
 * Turns the lobby's two button clicks into calls on the room client and reacts to its callbacks.
 * The order is connect, then enter the room, then, on the master client alone, load the shared
 * scene. A per-engine slot holds the one active manager; Awake claims it and the other lifecycle
 * methods compare against it, so a duplicate stays passive. The status line takes no part in this:
 * it is worked out afresh from the client on every update.
 */
#include "lobby/network_connection_manager.h"

namespace brawl {

void NetworkConnectionManager::Awake() {
  auto& slot = instance(engine());
  if (slot && slot.get() != this) {
    engine().Destroy(gameObject());
    return;
  }
  slot = Ref<NetworkConnectionManager>(this);
}

void NetworkConnectionManager::OnEnable() {
  if (instance(engine()).get() == this) RoomCallbacks::OnEnable();
}

void NetworkConnectionManager::Start() {
  if (instance(engine()).get() == this) engine().DontDestroyOnLoad(gameObject());
}

void NetworkConnectionManager::OnDestroy() {
  auto& slot = instance(engine());
  // Only the holder empties the slot; a duplicate being destroyed must not undo the first one's
  // claim.
  if (slot.get() == this) slot.reset();
}

void NetworkConnectionManager::OnClickConnectToMaster() {
  auto& client = engine().Service<RoomClient>();
  auto& s = client.settings();
  s.offlineMode = false;
  s.nickname = kLobbyNickname;
  // Needed because OnJoinedRoom calls LoadLevel on the master only, and the other members have to
  // follow its scene.
  s.automaticallySyncScene = true;
  s.gameVersion = gameVersion;
  if (!s.offlineMode) client.ConnectUsingSettings();
}

void NetworkConnectionManager::OnClickConnectToRoom() {
  auto& client = engine().Service<RoomClient>();
  // A click before the connection stands is dropped, not queued, so the player has to click again.
  if (!client.IsConnected()) return;
  // A room that does not exist yet is made, so that the first player in can enter at all.
  client.JoinOrCreateRoom(kLobbyRoomName);
}

void NetworkConnectionManager::OnConnectedToMaster() {
  RoomCallbacks::OnConnectedToMaster();
  engine().log().Info("Connected to Master!");
}

void NetworkConnectionManager::OnDisconnected(DisconnectCause cause) {
  RoomCallbacks::OnDisconnected(cause);
  engine().log().Info(CauseName(cause));
}

void NetworkConnectionManager::OnCreateRoomFailed(short returnCode, const std::string& message) {
  RoomCallbacks::OnCreateRoomFailed(returnCode, message);
  engine().log().Info(message);
}

void NetworkConnectionManager::OnJoinRoomFailed(short returnCode, const std::string& message) {
  RoomCallbacks::OnJoinRoomFailed(returnCode, message);
  engine().log().Info(message);
}

void NetworkConnectionManager::OnJoinedRoom() {
  RoomCallbacks::OnJoinedRoom();
  auto& client = engine().Service<RoomClient>();
  const RoomInfo* room = client.CurrentRoom();
  const bool master = client.IsMasterClient();
  roomLine_ = std::string("Master: ") + (master ? "True" : "False") +
              " | Players In Room: " + std::to_string(room ? room->playerCount() : 0) +
              " | RoomName: " + (room ? room->name : std::string()) + " Region: " + client.CloudRegion();
  engine().log().Info(roomLine_);
  // The scene name check keeps a master who is already in the shared scene from loading it again.
  if (master && engine().activeSceneName() != kSharedSceneName) client.LoadLevel(kSharedSceneName);
}

// The order of the tests matters, since a client in a room would also pass the connected test.
// With two players the master reads "In room morvane (2 players), master". A disconnect with cause
// ClientClosed reads as plain "Not connected".
std::string LobbyStateText(const RoomClient& client) {
  if (const RoomInfo* room = client.CurrentRoom())
    return "In room " + room->name + " (" + std::to_string(room->playerCount()) +
           (room->playerCount() == 1 ? " player)" : " players)") + (client.IsMasterClient() ? ", master" : "");
  if (client.IsConnected()) return "Connected (" + client.CloudRegion() + ")";
  if (client.IsConnecting()) return "Connecting...";
  if (client.lastCause() != DisconnectCause::None && client.lastCause() != DisconnectCause::ClientClosed)
    return std::string("Disconnected: ") + CauseName(client.lastCause());
  return "Not connected";
}

}  // namespace brawl

#include "platform/ui/widgets.h"

namespace brawl {

void LobbyStatus::Update() {
  if (!text) return;
  const std::string line = LobbyStateText(engine().Service<RoomClient>());
  if (text->text != line) text->text = line;
}

}  // namespace brawl
