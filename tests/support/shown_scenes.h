// Every scene a player sees, laid out with everything in it shown at once (each panel, screen and dialog), for
// tests that measure layouts: what only some flow opens is measured too.
#pragma once

#include <functional>
#include <vector>

#include "content/battle/battle_scene.h"
#include "content/main/main_scene.h"
#include "content/map/map_scene.h"
#include "content/menu/menu_scene.h"
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace brawl::testing {

struct ShownScene {
  const char* name;
  std::function<void(Engine&)> enter;
};

inline std::vector<ShownScene> PlayerScenes() {
  return {
      {"menu",
       [](Engine& e) {
         RegisterMenuScene(e);
         e.LoadScene(kMenuScene);
       }},
      {"map",
       [](Engine& e) {
         RegisterMapScene(e);
         e.LoadScene(kMapSceneName);
       }},
      {"battle",
       [](Engine& e) {
         RegisterBattleScene(e);
         e.LoadScene(kBattleScene);
       }},
      {"lobby scene",
       [](Engine& e) {
         RegisterMainScene(e);
         e.LoadScene(kMainSceneName);
       }},
  };
}

inline void ShowEverything(GameObject& o) {
  if (!o.activeSelf()) o.SetActive(true);
  if (auto* g = o.GetComponent<CanvasGroup>()) g->Show();
  for (Transform* c : o.transform().children()) ShowEverything(c->gameObject());
}

// Every screen-space canvas of the engine's scene, shown whole.
inline void ShowEveryCanvas(Engine& e) {
  for (Canvas* c : e.FindObjectsOfType<Canvas>())
    if (c->renderMode != RenderMode::WorldSpace) ShowEverything(c->gameObject());
}

// Inside a scrolled list (its mask clips it) or a world-space canvas: not laid out in the window's frame.
inline bool ClippedOrInTheWorld(const GameObject& o) {
  for (const Transform* t = o.transform().parent(); t; t = t->parent()) {
    if (t->gameObject().GetComponent<RectMask>()) return true;
    if (auto* c = t->gameObject().GetComponent<Canvas>(); c && c->renderMode == RenderMode::WorldSpace) return true;
  }
  return false;
}

}  // namespace brawl::testing
