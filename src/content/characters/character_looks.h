// How each fighter looks: body parts, gear and weapon of the six cards and the player's fighter, team colours.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/component.h"

namespace brawl {

class GameObject;

namespace looks {
// Shirt colours of the two sides: attackers (tag "Player") and defenders (tag "Enemy").
inline constexpr glm::vec4 kAttackerColor{0.16f, 0.42f, 0.95f, 1.0f};
inline constexpr glm::vec4 kDefenderColor{0.92f, 0.22f, 0.18f, 1.0f};
}  // namespace looks

// Adds the shapes of card 1..6 (0: the player-controlled fighter) to a fighter template's root.
void AddFighterLook(GameObject& root, int card);

// Paints the shirt and trousers in the side's colour once the fighter has been given its side.
class TeamColors : public Component {
 public:
  void Start() override;
};

}  // namespace brawl
