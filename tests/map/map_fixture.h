// The game wired against the stub server, with a stand-in battle scene and presses at screen points.
#pragma once

#include <glm/glm.hpp>

#include "account/account_fixture.h"
#include "account/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/net/http_client.h"
#include "platform/net/http_core.h"
#include "platform/input/pointer_input.h"
#include "platform/ui/event_system.h"
#include "platform/ui/widgets.h"

namespace brawl::testing {

struct MapFixture : AccountFixture {
  MapFixture() {
    // Scene 1 stands for the battle: tests only see that it was loaded.
    game->RegisterScene(1, "Battle", [](Engine&) {});
  }
  // A player who signed up on this device, with the session the server gave and one fighter in the squad.
  void SignedIn(int id, int coin) {
    prefs->SetInt(keys::Card(0), 1);
    game->Service<HttpClient>().core()->SetSession(OriginOf(stub.url()), "0123abcd", false);
    prefs->SetInt(keys::kFixingRegister, 1);
    prefs->SetInt(keys::kPlayerId, id);
    prefs->SetInt(keys::kPlayerCoin, coin);
  }
  // A press and release at a screen point, as a finger would: one frame down, one frame up.
  void Tap(glm::vec2 at) {
    auto& pointer = game->Service<PointerInput>();
    pointer.MoveTo(at);
    pointer.Press(at);
    game.RunFrames(1);
    pointer.Release();
    game.RunFrames(1);
  }
  // Taps the middle of a UI element.
  void Tap(const GameObject& element) {
    const UIRect r = ScreenRect(*element.GetComponent<RectTransform>());
    Tap(glm::vec2(r.x + r.width / 2, r.y + r.height / 2));
  }
  std::string Message() {
    GameObject* text = game.Find("MessageText");
    return text ? text->GetComponent<Text>()->text : "";
  }
};

}  // namespace brawl::testing
