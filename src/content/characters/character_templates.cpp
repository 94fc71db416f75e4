// Fighter templates: capsule body, health 100, a sword equipped after a short delay, animator, overhead bar,
// melee AI and the state machine that chases, strikes and flees when its own target hunts it while hurt.
#include "content/characters/character_templates.h"

#include <cmath>
#include <memory>
#include <string>

#include "battle/character_property.h"
#include "content/characters/character_looks.h"
#include "battle/generic_animation_ai.h"
#include "battle/me_as_target.h"
#include "battle/my_fsm_action.h"
#include "battle/player_property.h"
#include "platform/core/engine.h"
#include "platform/input/pointer_input.h"
#include "platform/melee/ai_controller.h"
#include "platform/melee/melee.h"
#include "platform/melee/state_machine.h"
#include "platform/physics/physics.h"
#include "platform/render/animator.h"
#include "platform/ui/widgets.h"
#include "platform/render/animation_names.h"

namespace brawl {

namespace {

// Defines how fighters are put together and lets the keyboard drive the player's own.
// RegisterCharacterTemplates registers a callback per card and one for the player; each runs
// BuildBody on the root it is given, with numbers from StatsOfCard, and then adds what differs.
// The cards share the one chase-and-flee graph made here, while the player gets a PlayerDriver
// instead, which steers the body and the MeleeAIController that BuildBody added.
std::shared_ptr<const melee::StateMachine> FighterStateMachine() {
  auto graph = std::make_shared<melee::StateMachine>();
  auto& chase = graph->AddState("Chase");
  chase.actions.push_back(std::make_shared<melee::CombatAction>());
  // Being hurt or being hunted is not enough alone; both must hold. The next state is given by
  // name, so it has to match the name passed to AddState.
  chase.transitions.push_back(melee::FSMTransition{
      {{std::make_shared<melee::HealthBelowDecision>(0.5f), true}, {std::make_shared<MeAsTarget>(), true}},
      "Flee",
      8.0f});
  auto& flee = graph->AddState("Flee");
  auto action = std::make_shared<MyFSMAction>();
  action->fleeSpeed = melee::MovementSpeed::Running;
  action->fleeDistance = 5.0f;
  flee.actions.push_back(action);
  // Time alone ends the flight: after 1.5 in the state the fighter chases again, however hurt it
  // is.
  flee.transitions.push_back(
      melee::FSMTransition{{{std::make_shared<melee::TimeInStateDecision>(1.5f), true}}, "Chase", 0});
  return graph;
}

// Body, health, weapon, animator, ragdoll and overhead bar; returns the bar.
Image* BuildBody(GameObject& root, int card, const CardStats& stats, melee::MeleeAIController*& ai) {
  Engine& e = root.engine();
  auto* capsule = root.AddComponent<CapsuleCollider>();
  capsule->radius = 0.4f;
  capsule->height = 1.8f;
  // Half of the height 1.8, which puts the capsule's bottom at the root's origin, the fighter's
  // feet. The collider is the same for each card, although the looks differ in scale.
  capsule->center = {0, 0.9f, 0};
  capsule->friction = 0.0f;
  auto* body = root.AddComponent<Rigidbody>();
  body->mass = 70;
  body->SetFreezeRotation(true);
  auto* health = root.AddComponent<melee::HealthController>();
  health->maxHealth = 100;
  health->hitState = anim::kHit;
  auto* animator = root.AddComponent<Animator>();
  animator->states = {anim::kIdle, anim::kWalk, anim::kAttack, anim::kHit, anim::kVictory, anim::kHitByCar};
  animator->SetBool(anim::kKilledByCar, false);

  // This object carries the damage and has no mesh; the weapon that is seen comes from
  // AddFighterLook.
  auto& sword = e.CreateObject("Sword", &root.transform());
  sword.transform().SetLocalPosition({0.35f, 1.0f, 0.3f});
  sword.SetActive(false);
  sword.AddComponent<melee::MeleeWeapon>()->damage = melee::Damage(stats.weaponDamage);
  auto* manager = root.AddComponent<melee::MeleeManager>();
  manager->rightWeaponObject = Ref<GameObject>(&sword);
  manager->equipDelay = 0.5f;
  root.AddComponent<melee::Ragdoll>();

  // Handed back through the reference parameter because the player's template still has to set its
  // tags.
  ai = root.AddComponent<melee::MeleeAIController>();
  ai->runSpeed = stats.runSpeed;
  ai->attackCooldown = stats.attackCooldown;
  ai->attackDistance = stats.attackDistance;
  ai->stoppingDistance = 1.0f;
  ai->movingParameter = anim::kMoving;
  ai->attackState = anim::kAttack;

  auto* anim = root.AddComponent<GenericAnimationAI>();
  anim->animationClip = anim::kVictory;
  anim->animationHitByCarClip = anim::kHitByCar;

  AddFighterLook(root, card);

  // The overhead health bar: a world-space canvas with a dark back and the filled bar over it.
  auto& canvas = e.CreateObject("CanvasCharacter", &root.transform());
  canvas.transform().SetLocalPosition({0, 2.3f, 0});
  auto* barCanvas = canvas.AddComponent<Canvas>();
  barCanvas->pixelRect = {0, 0, 100, 12};
  barCanvas->renderMode = RenderMode::WorldSpace;
  auto& back = e.CreateObject("HpBack", &canvas.transform());
  // Four units larger than the bar each way, which leaves a dark border of 2 around it.
  back.AddComponent<RectTransform>()->sizeDelta = {104, 16};
  auto* backImage = back.AddComponent<Image>();
  backImage->color = {0.05f, 0.05f, 0.08f, 0.8f};
  backImage->raycastTarget = false;
  auto& barObject = e.CreateObject("HpBar", &canvas.transform());
  barObject.AddComponent<RectTransform>()->sizeDelta = {100, 12};
  auto* bar = barObject.AddComponent<Image>();
  bar->type = ImageType::Filled;
  bar->spriteName = "hpbar";
  return bar;
}

}  // namespace

// Damage (the base hit the server's catalog gives each character too), run speed, cooldown and reach per
// character, tuned with `brawl simulate --matrix`: with one reach for all, the cooldowns make each character
// win about half of its one-on-ones (a longer reach or a quicker first half of the foe's health decides nearly
// every duel).
CardStats StatsOfCard(int card) {
  // Against 100 health at full damage, card 1 needs 9 hits, so 8 cooldowns of 0.88 or 7.04 in all;
  // card 5 needs 5 hits, so 4 of 1.95 or 7.8. Changing damage matters most where it changes the
  // number of hits.
  switch (card) {
    case 1:
      return {12, 3.50f, 0.88f, 1.60f};
    case 2:
      return {15, 3.20f, 1.21f, 1.60f};
    case 3:
      return {18, 3.00f, 1.68f, 1.60f};
    case 4:
      return {14, 3.80f, 1.10f, 1.60f};
    case 5:
      return {20, 2.80f, 1.95f, 1.60f};
    case 6:
      return {16, 3.40f, 1.21f, 1.60f};
    default:
      return {15, 3.2f, 1.2f, 1.6f};
  }
}

void RegisterCharacterTemplates(Engine& engine) {
  auto graph = FighterStateMachine();
  for (int card = 1; card <= 6; ++card) {
    const CardStats stats = StatsOfCard(card);
    // The callback copies card, stats and the shared pointer, so the graph lives as long as a
    // callback or a fighter holds it.
    engine.resources().RegisterTemplate(
        "Character/Card" + std::to_string(card), [card, stats, graph](GameObject& root) {
          melee::MeleeAIController* ai = nullptr;
          Image* bar = BuildBody(root, card, stats, ai);
          root.AddComponent<melee::StateMachineController>()->machine = graph;
          auto* fighter = root.AddComponent<CharacterProperty>();
          fighter->HpBar = Ref<Image>(bar);
          fighter->CanvasCharacter = Ref<GameObject>(root.transform().Find("CanvasCharacter")->gameObject());
        });
  }
  engine.resources().RegisterTemplate("Character/PlayerController", [](GameObject& root) {
    melee::MeleeAIController* ai = nullptr;
    // Look 0 with the numbers of card 4: damage 14, cooldown 1.10.
    Image* bar = BuildBody(root, 0, StatsOfCard(4), ai);
    root.SetTag("Player");
    ai->detectionTags = ai->meleeHitTags = {"Enemy"};
    bar->color = {0, 1, 0, 1};
    root.AddComponent<PlayerDriver>();
    auto* fighter = root.AddComponent<PlayerProperty>();
    fighter->HpBar = Ref<Image>(bar);
    fighter->CanvasCharacter = Ref<GameObject>(root.transform().Find("CanvasCharacter")->gameObject());
  });
}

void PlayerDriver::FixedUpdate() {
  auto* ai = gameObject().GetComponent<melee::MeleeAIController>();
  if (!ai || ai->halted()) return;
  const Keyboard& keys = engine().Service<Keyboard>();
  // Set before the return below, so the flag drops back to false on the next step once the
  // keyboard is detached.
  ai->manual = keys.attached;
  if (!keys.attached) return;
  glm::vec3 dir(0.0f);
  if (keys.IsDown(Key::W) || keys.IsDown(Key::Up)) dir.z += 1;
  if (keys.IsDown(Key::S) || keys.IsDown(Key::Down)) dir.z -= 1;
  if (keys.IsDown(Key::D) || keys.IsDown(Key::Right)) dir.x += 1;
  if (keys.IsDown(Key::A) || keys.IsDown(Key::Left)) dir.x -= 1;
  if (auto* body = gameObject().GetComponent<Rigidbody>()) {
    // Normalised so that diagonals are no faster: W and D give about 0.71 of moveSpeed on each
    // axis. Opposite keys cancel to a zero vector, which must not be normalised. The vertical
    // speed is kept below, so a fall goes on.
    const glm::vec3 v = glm::length(dir) > 0 ? glm::normalize(dir) * moveSpeed : glm::vec3(0.0f);
    body->SetVelocity({v.x, body->velocity().y, v.z});
  }
  // Yaw is measured from +z towards +x, so D alone gives 90 degrees. With no direction held, the
  // last facing stays.
  if (glm::length(dir) > 0) transform().SetRotation(glm::angleAxis(std::atan2(dir.x, dir.z), glm::vec3(0, 1, 0)));
  // Holding Space calls this at each physics step, so any limit on the rate has to come from
  // Attack itself.
  if (keys.IsDown(Key::Space)) ai->Attack();
}

}  // namespace brawl
