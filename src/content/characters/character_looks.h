// How each fighter looks: body parts, gear and weapon of the six cards and the player's fighter, team colours.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/core/object.h"

namespace brawl {

class GameObject;
class MeshRenderer;
class Image;

namespace looks {
// The two sides' colours: attackers (tag "Player") blue, defenders (tag "Enemy") orange. Blue against orange
// stays apart for every common colour-vision deficiency, and the two differ in lightness as well as hue, so
// they read apart even where hue does not. Shirts and the rings under the feet take the side's colour;
// the health bars a lighter one, to read against the dark back of the bar.
inline constexpr glm::vec4 kAttackerColor{0.0f, 0.38f, 0.78f, 1.0f};
inline constexpr glm::vec4 kDefenderColor{0.98f, 0.62f, 0.08f, 1.0f};
inline constexpr glm::vec4 kAttackerBarColor{0.2f, 0.55f, 1.0f, 1.0f};
inline constexpr glm::vec4 kDefenderBarColor{1.0f, 0.8f, 0.2f, 1.0f};
// The ring that marks the player's own fighter (drawn around its side's ring).
inline constexpr glm::vec4 kOwnFighterRing{1.0f, 1.0f, 1.0f, 0.85f};
}  // namespace looks

// Adds the shapes of card 1..6 (0: the player-controlled fighter) to a fighter template's root.
void AddFighterLook(GameObject& root, int card);

// Paints the shirt, the ring under the feet and the health bar in the side's colours, and again whenever the
// fighter changes side. The battle gives each side's bar a colour of its own (green for attackers, magenta
// for defenders, or white when unset); the bar is drawn in the side palette instead.
class TeamColors : public Component {
 public:
  Ref<MeshRenderer> ring;  // the disc under the feet
  void Start() override { Paint(); }
  // Repaints only when the side or the bar's colour changed since the last paint.
  void LateUpdate() override;

 private:
  void Paint();
  Ref<Image> bar_;
  glm::vec4 barColour_{0.0f};
  bool painted_ = false, defender_ = false;
};

}  // namespace brawl
