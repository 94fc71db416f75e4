// The menu scene as the program lays it out, for a returning player, against the stub server; a player's
// pointer that presses and drags at an element's screen rectangle.
#pragma once

#include <stdexcept>
#include <string>

#include "account/account_fixture.h"
#include "account/pref_keys.h"
#include "content/menu/menu_scene.h"
#include "platform/core/game_object.h"
#include "platform/input/pointer_input.h"
#include "platform/ui/event_system.h"

namespace brawl::testing {

struct MenuFixture : AccountFixture {
  PointerInput& pointer = game->Service<PointerInput>();
  EventSystem& events = game->Service<EventSystem>();

  // A returning player (id 42) with this squad, balance and stats (empty: the stats request is left
  // unscripted). The catalog request is unscripted, so the built-in six characters stand in.
  explicit MenuFixture(const std::string& squad =
                           R"({"player_id":42,"card_0":0,"card_1":0,"card_2":0,"card_3":0,"card_4":0,"card_5":0})",
                       int coin = 300, const std::string& stats = R"({"Items":[]})") {
    prefs->SetInt(keys::kFixingRegister, 1);
    prefs->SetInt(keys::kPlayerId, 42);
    prefs->SetString(keys::kPlayerName, "Budi");
    prefs->SetInt(keys::kPlayerCoin, coin);  // a returning player has the mirror of the last answer
    stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
    stub.Reply("/players/getplayer", StubReply::Json(R"({"id":42,"name":"Budi","coin":)" + std::to_string(coin) + "}"));
    stub.Reply("/players/card", StubReply::Json(squad));
    stub.Reply("/players/card/submit/", StubReply::Json(R"({"ok":true})"));
    if (!stats.empty()) stub.Reply("/players/getcharactersaddtional", StubReply::Json(stats));
    RegisterMenuScene(game.engine());
  }

  // Loads the menu and waits until its scene-start requests have been answered.
  bool Open() {
    game.LoadScene(kMenuScene);
    game.RunFrames(1);
    return Settle();
  }

  GameObject& Obj(const std::string& name) {
    GameObject* o = game.Find(name);
    if (!o) throw std::runtime_error("no object " + name);
    return *o;
  }
  // A descendant of `root` by path ("TitleBar/BackButton").
  GameObject& Under(const std::string& root, const std::string& path) {
    Transform* t = Obj(root).transform().Find(path);
    if (!t) throw std::runtime_error("no object " + root + "/" + path);
    return t->gameObject();
  }
  glm::vec2 Centre(const GameObject& o) {
    events.FitCanvases();
    const UIRect r = ScreenRect(*o.GetComponent<RectTransform>());
    return {r.x + r.width / 2, r.y + r.height / 2};
  }
  // Presses and releases at the element's centre, a frame each.
  void Tap(const GameObject& o) {
    const glm::vec2 at = Centre(o);
    pointer.MoveTo(at);
    pointer.Press(at);
    game.RunFrames(1);
    pointer.Release();
    game.RunFrames(1);
  }
  // Presses at the element's centre and moves the pointer by `by` pixels in `steps` moves, then releases.
  // `during` runs while the pointer is still held.
  template <class F>
  void Drag(const GameObject& o, glm::vec2 by, int steps, F during) {
    const glm::vec2 from = Centre(o);
    pointer.MoveTo(from);
    pointer.Press(from);
    game.RunFrames(1);
    for (int i = 1; i <= steps; ++i) {
      pointer.MoveTo(from + by * (static_cast<float>(i) / static_cast<float>(steps)));
      game.RunFrames(1);
    }
    during();
    pointer.Release();
    game.RunFrames(1);
  }
  void Drag(const GameObject& o, glm::vec2 by, int steps = 4) {
    Drag(o, by, steps, [] {});
  }
  bool Visible(const std::string& name) {
    auto* g = Obj(name).GetComponent<CanvasGroup>();
    return g ? g->IsVisible() : Obj(name).activeInHierarchy();
  }
};

}  // namespace brawl::testing
