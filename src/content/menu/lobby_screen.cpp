// The Lobby screen of the menu: the connect and join controls of the multiplayer lobby and its state.
#include "content/menu/menu_screens.h"

#include "lobby/network_connection_manager.h"
#include "platform/rooms/room_client.h"
#include "platform/core/engine.h"

namespace brawl::menu {

ui::Screen BuildLobbyScreen(MenuContext& context) {
  Engine& e = context.engine;
  ui::Screen s = ui::MakeScreen(e, "LobbyScreen", context.canvas, "Lobby");
  // The lobby component sits on a root object of its own, so that it can outlive the menu.
  e.CreateObject("NetworkConnectionManager").AddComponent<NetworkConnectionManager>();

  Transform& root = s.root->transform();
  auto& panel = ui::Panel(e, "LobbyPanel", root, ui::Place::At({0, -40}, {900, 560}));
  auto* state = ui::Label(e, "LobbyState", panel.transform(), ui::Place::Top(60, {820, 80}), "Not connected", 36);
  panel.AddComponent<LobbyStatus>()->text = state;
  ui::Label(e, "LobbyHint", panel.transform(), ui::Place::Top(150, {820, 60}),
            "Connect, then join the room everybody meets in.", 26, TextAnchor::MiddleCenter, ui::colors::kTextDim);
  auto* connect =
      ui::MakeButton(e, "ConnectButton", panel.transform(), ui::Place::At({-200, -90}, {340, 110}), "Connect");
  auto* join = ui::MakeButton(e, "JoinButton", panel.transform(), ui::Place::At({200, -90}, {340, 110}), "Join",
                              ui::colors::kGood);
  // The controls reach the lobby that is live now (a lobby built again on a return to the menu gives way).
  connect->onClick.AddListener([&e] {
    if (auto* m = NetworkConnectionManager::instance(e).get()) m->OnClickConnectToMaster();
  });
  // Join before a connection does nothing, as the lobby's rule says; the screen says why.
  Text* refused = ui::Label(e, "LobbyRefusal", panel.transform(), ui::Place::Bottom(40, {820, 60}), "", 28,
                            TextAnchor::MiddleCenter, ui::colors::kAccent);
  Ref<Text> refusedRef(refused);
  join->onClick.AddListener([&e, refusedRef] {
    const auto& client = e.Service<RoomClient>();
    if (Text* t = refusedRef.get())
      t->text = client.IsConnected()    ? ""
                : client.IsConnecting() ? "Still connecting \xE2\x80\x94 Join once the lobby says Connected."
                                        : "Connect first: joining the room needs a connection.";
    if (auto* m = NetworkConnectionManager::instance(e).get()) m->OnClickConnectToRoom();
  });
  WireBack(context, s);
  return s;
}

}  // namespace brawl::menu
