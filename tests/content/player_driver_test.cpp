// The player-controlled template: keyboard driving when a player is at the keys, the built-in pilot otherwise.
#include <gtest/gtest.h>

#include "battle/player_property.h"
#include "content/characters/character_templates.h"
#include "platform/input/pointer_input.h"
#include "platform/melee/ai_controller.h"
#include "platform/physics/physics.h"
#include "support/test_game.h"

namespace brawl {
namespace {

// A flat arena with the hero at the origin and one enemy 12 units away along z. The two pointers
// refer to objects that live in this game.
struct Arena {
  testing::TestGame game;
  GameObject* hero;
  GameObject* foe;
  Arena() {
    RegisterCharacterTemplates(game.engine());
    auto& ground = game->CreateObject("ground");
    ground.transform().SetPosition({0, -0.5f, 0});
    // One unit high and centred at -0.5, the box has its top at y = 0, where both characters are
    // placed.
    ground.AddComponent<BoxCollider>()->size = {100, 1, 100};
    hero = game->Instantiate("Character/PlayerController", {0, 0, 0});
    foe = game->Instantiate("Character/Card2", {0, 0, 12});
    foe->SetTag("Enemy");
    game.RunFrames(30);  // armed
  }
};

TEST(PlayerDriver, KeysMoveTheCharacterAndSpaceSwings) {
  Arena a;
  auto& keys = a.game.engine().Service<Keyboard>();
  // Attaching the keyboard hands the hero to the keys; without it the built-in pilot drives, as in
  // the other test.
  keys.attached = true;
  keys.Set(Key::D, true);
  const glm::vec3 start = a.hero->transform().position();
  a.game.RunFor(1.0);
  const glm::vec3 moved = a.hero->transform().position();
  // One second of D moves the hero about 4 units along x. The foe lies along z, so an unchanged z
  // shows that the pilot isn't steering.
  EXPECT_NEAR(moved.x - start.x, 4.0f, 0.3f);
  EXPECT_NEAR(moved.z, start.z, 0.05f);
  keys.Set(Key::D, false);
  keys.Set(Key::Space, true);
  a.game.RunFor(0.5);
  EXPECT_NEAR(a.hero->transform().position().x, moved.x, 0.1f);
  // Space stays down for the whole half second, yet that must count as a single swing.
  EXPECT_EQ(a.hero->GetComponent<melee::MeleeAIController>()->swings(), 1);
}

TEST(PlayerDriver, WithoutAPlayerThePilotSeeksAndStrikes) {
  Arena a;
  auto* foeHealth = a.foe->GetComponent<melee::HealthController>();
  // The foe starts 12 units off, so the hero has to walk up to it before its health can fall below
  // 100.
  ASSERT_TRUE(a.game.RunUntil([&] { return foeHealth->currentHealth() < 100; }, 10));
  EXPECT_EQ(a.hero->GetComponent<melee::MeleeAIController>()->currentTarget(), a.foe);
}

}  // namespace
}  // namespace brawl
