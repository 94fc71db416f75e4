/*
 * Builds the shared full-screen dialog out of engine objects. MakeOverlay creates the root canvas,
 * a shade over it and a panel on the shade; OverlayButton then adds controls to that panel, so it
 * needs an Overlay from MakeOverlay. Everything hangs below the root, and destroying the root
 * removes it all.
 */
#include "platform/sdk/overlay.h"

#include "platform/core/engine.h"
#include "platform/ui/widgets.h"
#include "platform/ui/back_control.h"

namespace brawl::sdk {
namespace {

GameObject& Rect(Engine& e, const std::string& name, Transform& parent, glm::vec2 pos, glm::vec2 size) {
  auto& o = e.CreateObject(name, &parent);
  auto* r = o.AddComponent<RectTransform>();
  r->anchoredPosition = pos;
  r->sizeDelta = size;
  return o;
}

Text* Words(Engine& e, const std::string& name, GameObject& parent, glm::vec2 pos, glm::vec2 size,
            const std::string& words, int fontSize) {
  auto* t = Rect(e, name, parent.transform(), pos, size).AddComponent<Text>();
  t->text = words;
  t->fontSize = fontSize;
  t->color = {0.96f, 0.96f, 0.98f, 1.0f};
  return t;
}

}  // namespace

Overlay MakeOverlay(Engine& e, const std::string& name, const std::string& title, const std::string& body,
                    glm::vec4 panelColor) {
  Engine::BuildScope scope(e);
  Overlay o;
  o.root = &e.CreateObject(name);
  o.root->AddComponent<ModalLayer>();  // an overlay covers the game: Escape never reaches what is under it
  auto* canvas = o.root->AddComponent<Canvas>();
  canvas->sortingOrder = 1000;
  // A scene change does not remove the overlay, so whoever opened it has to destroy the root.
  e.DontDestroyOnLoad(*o.root);
  auto& shade = Rect(e, "Shade", o.root->transform(), {0, 0}, {1920, 1080});
  shade.AddComponent<Image>()->color = {0, 0, 0, 0.85f};
  // The panel is 640 high, so its content must stay within 320 either side of the centre: the
  // title covers 185 to 275 and the body -90 to 170, which leaves the space below -90 for
  // controls.
  o.panel = &Rect(e, "Panel", shade.transform(), {0, 0}, {1100, 640});
  o.panel->AddComponent<Image>()->color = panelColor;
  o.title = Words(e, "Title", *o.panel, {0, 230}, {1000, 90}, title, 48);
  o.title->bold = true;
  o.body = Words(e, "Body", *o.panel, {0, 40}, {1000, 260}, body, 32);
  return o;
}

Button* OverlayButton(Engine& e, Overlay& overlay, const std::string& name, glm::vec2 pos, const std::string& label,
                      glm::vec4 color) {
  Engine::BuildScope scope(e);
  auto& o = Rect(e, name, overlay.panel->transform(), pos, {360, 90});
  o.AddComponent<Image>()->color = color;
  Words(e, "Text", o, {0, 0}, {360, 90}, label, 32);
  return o.AddComponent<Button>();
}

}  // namespace brawl::sdk
