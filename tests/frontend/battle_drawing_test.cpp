// A battle frame drawn offscreen: each side's shirt colour at its fighters' projected places, the health bar
// over a fighter shrinking after a hit.
#include <gtest/gtest.h>

#include "content/battle/battle_scene.h"
#include "content/characters/character_looks.h"
#include "content/characters/character_templates.h"
#include "frontend/drawn_game.h"
#include "frontend/world_renderer.h"
#include "platform/melee/melee.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_renderer.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using testing::Draw;

// Two fighters of each side on a plain floor, seen from behind the attackers.
struct Arena {
  testing::TestGame game;
  std::vector<GameObject*> attackers, defenders;
  Camera* camera = nullptr;
  Arena() {
    RegisterCharacterTemplates(game.engine());
    auto& floor = game->CreateObject("Floor");
    auto* r = floor.AddComponent<MeshRenderer>();
    r->shape = Shape::Plane;
    r->size = {60, 1, 60};
    r->color = {0.5f, 0.5f, 0.5f, 1};
    auto& cam = game->CreateObject("Cam");
    cam.SetTag("MainCamera");
    cam.transform().SetPosition({0, 3, -9});
    cam.transform().SetRotation(glm::angleAxis(glm::radians(10.0f), glm::vec3(1, 0, 0)));
    camera = cam.AddComponent<Camera>();
    for (float x : {-2.5f, 2.5f}) {
      attackers.push_back(Spawn("Character/Card1", {x, 0, -3}, "Player"));
      defenders.push_back(Spawn("Character/Card3", {x * 0.6f, 0, 3}, "Enemy"));
    }
  }
  GameObject* Spawn(const char* path, glm::vec3 at, const char* tag) {
    GameObject* o = game->Instantiate(path, at);
    o->SetTag(tag);
    // Held in place: the frame is about drawing, not falling.
    o->GetComponent<Rigidbody>()->isKinematic = true;
    return o;
  }
};

// Shirt colours come out lit, so compare the hue: which channel leads.
bool Looks(glm::ivec4 c, glm::vec4 team) {
  if (team.b > team.r) return c.b > c.r + 40 && c.b > c.g;
  return c.r > c.b + 40 && c.r > c.g + 40;
}

TEST(BattleDrawingTest, EachFighterShowsItsTeamColourWhereItStandsAndItsBarShrinksAfterAHit) {
  Arena a;
  frontend::Frontend fe(a.game.engine());
  testing::OpenWindow(fe);
  a.game.RunFrames(2);
  auto frame = Draw(fe);
  EXPECT_GE(fe.stats().worldDrawCalls, 1);
  auto check = [&](const std::vector<GameObject*>& side, glm::vec4 team) {
    for (GameObject* o : side) {
      const glm::vec3 p = a.camera->WorldToScreenPoint(o->transform().position() + glm::vec3(0, 1.05f, 0));
      const glm::ivec4 c = frame.At({p.x, p.y});
      EXPECT_TRUE(Looks(c, team)) << o->name() << " at " << p.x << "," << p.y << " is " << testing::Str(c);
    }
  };
  check(a.attackers, looks::kAttackerColor);
  check(a.defenders, looks::kDefenderColor);

  // The bar over the first defender: count its filled pixels along its middle row before and after a hit.
  GameObject* target = a.defenders[0];
  auto barWidth = [&] {
    auto f = Draw(fe);
    const glm::vec3 p = a.camera->WorldToScreenPoint(target->transform().TransformPoint({0, 2.3f, 0}));
    const glm::vec4 bar = target->transform().Find("CanvasCharacter/HpBar")->gameObject().GetComponent<Image>()->color;
    int n = 0;
    for (int x = static_cast<int>(p.x) - 150; x < p.x + 150; ++x)
      if (testing::Near(f.At({x, p.y}), bar, 12)) ++n;
    return n;
  };
  const int before = barWidth();
  EXPECT_GT(before, 20);
  target->GetComponent<melee::HealthController>()->TakeDamage(melee::Damage(50));
  a.game.RunFrames(1);
  const int after = barWidth();
  EXPECT_LT(after, before * 0.65f);
  EXPECT_GT(after, before * 0.35f);
}

}  // namespace
}  // namespace brawl
