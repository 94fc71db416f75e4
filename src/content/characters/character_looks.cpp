// Fighter looks: a capsule body with head, limbs and a card's own gear and weapon, sized per card.
#include "content/characters/character_looks.h"

#include <glm/gtc/quaternion.hpp>

#include "platform/core/engine.h"
#include "platform/melee/melee.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/widgets.h"

namespace brawl {
namespace {

// Builds a fighter's visible body from simple shapes and keeps its colours in step with its side.
// AddFighterLook takes a card's proportions, gear and weapon from LookOf, adds the meshes to the
// root, each labelled with a BodyPart, and ends by adding a TeamColors component that holds the
// ring under the feet. From then on TeamColors compares the tag and the bar's colour with what it
// last painted, and repaints on a difference. The two halves meet in the labels: Paint finds the
// shirt again as the capsule labelled Body, so another such capsule would be recoloured too.
struct CardLook {
  float scale;  // overall size
  float girth;  // body width
  glm::vec4 skin;
  glm::vec4 gear;  // hat, shield, cape
  enum Weapon { Sword, Spear, Hammer, Daggers, Axe, Staff } weapon;
  enum Hat { None, Helmet, Hood, Crown, Bandana, TallHat } hat;
};

// The braces fill CardLook in field order, and scale and girth are both floats, so swapping those
// two would still compile. Card 0 and any number outside 1 to 6 get the default look with the
// crown.
CardLook LookOf(int card) {
  const glm::vec4 skinLight{0.96f, 0.8f, 0.64f, 1}, skinDark{0.62f, 0.42f, 0.28f, 1};
  switch (card) {
    case 1:
      return {1.0f, 1.0f, skinLight, {0.95f, 0.8f, 0.15f, 1}, CardLook::Sword, CardLook::Helmet};
    case 2:
      return {1.08f, 0.85f, skinDark, {0.15f, 0.75f, 0.35f, 1}, CardLook::Spear, CardLook::Hood};
    case 3:
      return {1.22f, 1.35f, skinLight, {0.45f, 0.3f, 0.2f, 1}, CardLook::Hammer, CardLook::Bandana};
    case 4:
      return {0.86f, 0.85f, skinLight, {0.85f, 0.3f, 0.85f, 1}, CardLook::Daggers, CardLook::Bandana};
    case 5:
      return {1.15f, 1.2f, skinDark, {0.55f, 0.58f, 0.62f, 1}, CardLook::Axe, CardLook::Helmet};
    case 6:
      return {0.98f, 0.9f, skinDark, {0.35f, 0.2f, 0.65f, 1}, CardLook::Staff, CardLook::TallHat};
    default:
      return {1.0f, 1.05f, skinLight, {1.0f, 0.84f, 0.0f, 1}, CardLook::Sword, CardLook::Crown};
  }
}

// Returns the renderer so that a caller can still set its rotation, castShadow or unlit.
MeshRenderer* Part(GameObject& root, Shape shape, BodyPart part, glm::vec3 offset, glm::vec3 size, glm::vec4 color) {
  auto* r = AddMesh(root, shape, offset, size, color);
  r->part = part;
  return r;
}

}  // namespace

// Body measures are multiplied by the card's scale s, and the sideways ones of the torso, hips and
// shoulders also by its girth g. The head, the limbs' thickness and the weapons ignore girth.
void AddFighterLook(GameObject& root, int card) {
  const CardLook l = LookOf(card);
  const float s = l.scale, g = l.girth;
  const glm::vec4 trousers{0.25f, 0.25f, 0.3f, 1}, steel{0.82f, 0.84f, 0.9f, 1}, wood{0.5f, 0.32f, 0.16f, 1};
  // Legs (turning at the hips), body, head; limbs are capsules hanging from their joints.
  Part(root, Shape::Capsule, BodyPart::LegLeft, {-0.14f * g * s, 0.42f * s, 0},
       glm::vec3(0.16f * s, 0.2f * s, 0.16f * s), trousers);
  Part(root, Shape::Capsule, BodyPart::LegRight, {0.14f * g * s, 0.42f * s, 0},
       glm::vec3(0.16f * s, 0.2f * s, 0.16f * s), trousers);
  // White is only a placeholder: TeamColors::Paint gives this capsule the side's colour.
  Part(root, Shape::Capsule, BodyPart::Body, {0, 1.05f * s, 0}, glm::vec3(0.5f * g * s, 0.2f * s, 0.34f * g * s),
       {1, 1, 1, 1})
      ->castShadow = true;
  Part(root, Shape::Sphere, BodyPart::Head, {0, 1.62f * s, 0}, glm::vec3(0.36f * s), l.skin);
  // Eyes, so the way a fighter faces reads from afar.
  Part(root, Shape::Sphere, BodyPart::Head, {-0.07f * s, 1.66f * s, 0.16f * s}, glm::vec3(0.06f * s),
       {0.05f, 0.05f, 0.08f, 1});
  Part(root, Shape::Sphere, BodyPart::Head, {0.07f * s, 1.66f * s, 0.16f * s}, glm::vec3(0.06f * s),
       {0.05f, 0.05f, 0.08f, 1});
  // Shared by the arms, the shield and the weapon hand, so they move outwards together on a wide
  // body. Card 3 gives 0.32 * 1.35 * 1.22, about 0.53, and card 4 only about 0.23.
  const float shoulderX = 0.32f * g * s;
  Part(root, Shape::Capsule, BodyPart::ArmLeft, {-shoulderX, 1.08f * s, 0}, glm::vec3(0.13f * s, 0.19f * s, 0.13f * s),
       l.skin);
  Part(root, Shape::Capsule, BodyPart::ArmRight, {shoulderX, 1.08f * s, 0}, glm::vec3(0.13f * s, 0.19f * s, 0.13f * s),
       l.skin);

  // Headgear in the card's colour.
  const glm::vec3 head(0, 1.62f * s, 0);
  // Hats are labelled Head like the skull and the eyes, so they belong to the same moving part.
  switch (l.hat) {
    case CardLook::Helmet:
      Part(root, Shape::Sphere, BodyPart::Head, head + glm::vec3(0, 0.07f * s, -0.01f),
           glm::vec3(0.4f * s, 0.3f * s, 0.4f * s), l.gear);
      break;
    case CardLook::Hood:
      Part(root, Shape::Sphere, BodyPart::Head, head + glm::vec3(0, 0.05f * s, -0.06f), glm::vec3(0.42f * s), l.gear);
      break;
    case CardLook::Bandana:
      Part(root, Shape::Cylinder, BodyPart::Head, head + glm::vec3(0, 0.1f * s, 0),
           glm::vec3(0.38f * s, 0.04f * s, 0.38f * s), l.gear);
      break;
    case CardLook::TallHat:
      Part(root, Shape::Cylinder, BodyPart::Head, head + glm::vec3(0, 0.16f * s, 0),
           glm::vec3(0.5f * s, 0.02f * s, 0.5f * s), l.gear);
      Part(root, Shape::Cylinder, BodyPart::Head, head + glm::vec3(0, 0.32f * s, 0),
           glm::vec3(0.26f * s, 0.16f * s, 0.26f * s), l.gear);
      break;
    case CardLook::Crown:
      Part(root, Shape::Cylinder, BodyPart::Head, head + glm::vec3(0, 0.2f * s, 0),
           glm::vec3(0.3f * s, 0.07f * s, 0.3f * s), l.gear)
          ->unlit = true;
      break;
    case CardLook::None:
      break;
  }
  // A ring in the side's colour under every fighter's feet; the player's own fighter also wears a cape and
  // a wider white ring around its side's one.
  if (card == 0) {
    // The cape is labelled Body but is a box, so Paint leaves it red. It sits at negative z,
    // behind the fighter, as the eyes are at positive z.
    Part(root, Shape::Box, BodyPart::Body, {0, 1.0f * s, -0.2f * s}, {0.5f * s, 0.8f * s, 0.05f * s},
         {0.75f, 0.1f, 0.15f, 1});
    // Lies 0.01 below the side's ring, so the two discs do not share a plane and the wider white
    // one shows only around the edge.
    Part(root, Shape::Disc, BodyPart::None, {0, 0.04f, 0}, {1.7f, 1, 1.7f}, looks::kOwnFighterRing)->unlit = true;
  }
  // The ring has a fixed size whatever the card's scale. Paint later replaces its white but keeps
  // the alpha of 0.9.
  auto* sideRing = Part(root, Shape::Disc, BodyPart::None, {0, 0.05f, 0}, {1.3f, 1, 1.3f}, {1, 1, 1, 0.9f});
  sideRing->unlit = true;
  if (card == 5)  // shield on the left arm
    Part(root, Shape::Cylinder, BodyPart::ArmLeft, {-shoulderX - 0.1f * s, 0.9f * s, 0.05f},
         glm::vec3(0.5f * s, 0.04f * s, 0.5f * s), l.gear)
        ->rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));

  // The weapon is held in the right hand and swings with the right arm.
  const glm::vec3 hand(shoulderX, 0.72f * s, 0.12f);
  // The offsets and sizes below are not scaled, so a weapon's size does not follow its owner's.
  // Cylinders stand upright by default, hence the quarter turn about x that lays each shaft along
  // z, pointing forwards.
  switch (l.weapon) {
    case CardLook::Sword:
      Part(root, Shape::Box, BodyPart::Weapon, hand + glm::vec3(0, 0, 0.45f), {0.06f, 0.1f, 0.8f}, steel);
      Part(root, Shape::Box, BodyPart::Weapon, hand + glm::vec3(0, 0, 0.05f), {0.28f, 0.06f, 0.06f}, l.gear);
      break;
    case CardLook::Spear:
      Part(root, Shape::Cylinder, BodyPart::Weapon, hand + glm::vec3(0, 0, 0.5f), {0.06f, 0.9f, 0.06f}, wood)
          ->rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
      Part(root, Shape::Sphere, BodyPart::Weapon, hand + glm::vec3(0, 0, 1.4f), {0.1f, 0.1f, 0.3f}, steel);
      break;
    case CardLook::Hammer:
      Part(root, Shape::Cylinder, BodyPart::Weapon, hand + glm::vec3(0, 0, 0.35f), {0.07f, 0.4f, 0.07f}, wood)
          ->rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
      Part(root, Shape::Box, BodyPart::Weapon, hand + glm::vec3(0, 0, 0.8f), {0.45f, 0.3f, 0.3f},
           {0.4f, 0.4f, 0.45f, 1});
      break;
    case CardLook::Daggers:
      Part(root, Shape::Box, BodyPart::Weapon, hand + glm::vec3(0, 0, 0.25f), {0.05f, 0.08f, 0.4f}, steel);
      // The second dagger is labelled ArmLeft so that it goes with the left arm; its z of 0.37
      // equals the right one's 0.12 + 0.25.
      Part(root, Shape::Box, BodyPart::ArmLeft, {-shoulderX, 0.72f * s, 0.37f}, {0.05f, 0.08f, 0.4f}, steel);
      break;
    case CardLook::Axe:
      Part(root, Shape::Cylinder, BodyPart::Weapon, hand + glm::vec3(0, 0, 0.4f), {0.07f, 0.45f, 0.07f}, wood)
          ->rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
      Part(root, Shape::Box, BodyPart::Weapon, hand + glm::vec3(0, 0.15f, 0.75f), {0.05f, 0.35f, 0.28f}, steel);
      break;
    case CardLook::Staff:
      Part(root, Shape::Cylinder, BodyPart::Weapon, hand + glm::vec3(0, 0, 0.45f), {0.06f, 0.7f, 0.06f}, wood)
          ->rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
      Part(root, Shape::Sphere, BodyPart::Weapon, hand + glm::vec3(0, 0, 1.15f), glm::vec3(0.2f),
           {0.4f, 0.95f, 1.0f, 1})
          ->unlit = true;
      break;
  }
  root.AddComponent<TeamColors>()->ring = Ref<MeshRenderer>(sideRing);
}

void TeamColors::LateUpdate() {
  // A fallen fighter's ring goes out, so the rings on the field count the fighters still standing.
  if (MeshRenderer* r = ring.get(); r && r->enabled())
    if (auto* health = gameObject().GetComponent<melee::HealthController>(); health && health->isDead())
      r->SetEnabled(false);
  const bool defender = gameObject().CompareTag("Enemy");
  const Image* img = bar_.get();
  // A missing bar counts as unchanged; otherwise a fighter without one would be repainted at each
  // update.
  if (painted_ && defender == defender_ && (!img || img->color == barColour_)) return;
  Paint();
}

void TeamColors::Paint() {
  const bool defender = gameObject().CompareTag("Enemy");
  const glm::vec4 shirt = defender ? looks::kDefenderColor : looks::kAttackerColor;
  for (auto* r : gameObject().GetComponents<MeshRenderer>())
    if (r->part == BodyPart::Body && r->shape == Shape::Capsule) r->color = shirt;
  if (MeshRenderer* r = ring.get()) r->color = glm::vec4(glm::vec3(shirt), r->color.a);
  // The path must match the object names BuildBody gives the canvas and the bar. The result is
  // kept, and an empty Ref is looked up again at the next paint.
  if (!bar_)
    if (Transform* t = transform().Find("CanvasCharacter/HpBar"))
      bar_ = Ref<Image>(t->gameObject().GetComponent<Image>());
  if (Image* img = bar_.get()) {
    // The battle's own side colours, or white when it set none; a bar given another colour keeps it.
    constexpr glm::vec4 kWhite{1, 1, 1, 1}, kGreen{0, 1, 0, 1}, kMagenta{1, 0, 1, 1};
    const glm::vec4 c = img->color;
    // The palette's own two colours are in the list so that a bar already painted for one side can
    // change when the fighter does. The player's template sets green, which becomes
    // kAttackerBarColor here.
    if (c == kWhite || c == kGreen || c == kMagenta || c == looks::kDefenderBarColor || c == looks::kAttackerBarColor)
      img->color = defender ? looks::kDefenderBarColor : looks::kAttackerBarColor;
  }
  // Read back after the choice above, so a bar that kept a colour of its own is remembered as it
  // is and does not set off another repaint.
  if (const Image* img = bar_.get()) barColour_ = img->color;
  painted_ = true;
  defender_ = defender;
}

}  // namespace brawl
