// A battle frame drawn offscreen: each side's shirt colour at its fighters' projected places, the health bar
// over a fighter shrinking after a hit.
#include <gtest/gtest.h>

#include <cmath>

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

// Shirt colours come out lit, so compare the hue: which channels lead.
bool Looks(glm::ivec4 c, glm::vec4 team) {
  if (team.b > team.r) return c.b > c.r + 40 && c.b > c.g;
  return c.r > c.b + 40 && c.r >= c.g && c.g > c.b;  // orange: red leads, then green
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

// Colour as seen with a colour-vision deficiency (Machado, Oliveira and Fernandes 2009, full severity, on
// linear RGB), then CIE L*a*b*.
glm::vec3 Seen(glm::vec4 srgb, const glm::mat3& deficiency) {
  auto linear = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
  const glm::vec3 l = glm::clamp(deficiency * glm::vec3(linear(srgb.r), linear(srgb.g), linear(srgb.b)), 0.0f, 1.0f);
  const glm::vec3 xyz(0.4124f * l.r + 0.3576f * l.g + 0.1805f * l.b, 0.2126f * l.r + 0.7152f * l.g + 0.0722f * l.b,
                      0.0193f * l.r + 0.1192f * l.g + 0.9505f * l.b);
  auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
  const float fx = f(xyz.x / 0.95047f), fy = f(xyz.y), fz = f(xyz.z / 1.08883f);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

TEST(SidePaletteTest, TheSidesStayApartInHueAndLightnessForTheCommonColourVisionDeficiencies) {
  // Rows of the simulation matrices (glm is column-major, so they are transposed once built).
  const struct {
    const char* name;
    glm::mat3 m;
  } visions[] = {
      {"normal vision", glm::mat3(1.0f)},
      {"protanopia", glm::transpose(glm::mat3(0.152286f, 1.052583f, -0.204868f, 0.114503f, 0.786281f, 0.099216f,
                                              -0.003882f, -0.048116f, 1.051998f))},
      {"deuteranopia", glm::transpose(glm::mat3(0.367322f, 0.860646f, -0.227968f, 0.280085f, 0.672501f, 0.047413f,
                                                -0.011820f, 0.042940f, 0.968881f))},
      {"tritanopia", glm::transpose(glm::mat3(1.255528f, -0.076749f, -0.178779f, -0.078411f, 0.930809f, 0.147602f,
                                              0.004733f, 0.691367f, 0.303900f))},
  };
  const struct {
    const char* what;
    glm::vec4 attackers, defenders;
  } pairs[] = {
      {"shirts and rings", looks::kAttackerColor, looks::kDefenderColor},
      {"health bars", looks::kAttackerBarColor, looks::kDefenderBarColor},
  };
  for (const auto& v : visions)
    for (const auto& p : pairs) {
      const glm::vec3 a = Seen(p.attackers, v.m), d = Seen(p.defenders, v.m);
      // Far apart as colours, and apart in lightness alone (what is left when hue is lost at a glance).
      EXPECT_GT(glm::distance(a, d), 40.0f) << p.what << ", " << v.name;
      EXPECT_GT(std::abs(a.x - d.x), 15.0f) << p.what << ", " << v.name;
    }
}

TEST(BattleDrawingTest, RingsUnderTheFeetAndBarsShowTheSideAFarBarStaysReadableAndTheFallenLoseTheirRing) {
  Arena a;
  // The battle marks its sides' bars green and magenta; they are drawn in the side palette.
  for (GameObject* o : a.attackers)
    o->transform().Find("CanvasCharacter/HpBar")->gameObject().GetComponent<Image>()->color = {0, 1, 0, 1};
  for (GameObject* o : a.defenders)
    o->transform().Find("CanvasCharacter/HpBar")->gameObject().GetComponent<Image>()->color = {1, 0, 1, 1};
  GameObject* far = a.Spawn("Character/Card2", {0, 0, 60}, "Enemy");
  frontend::Frontend fe(a.game.engine());
  testing::OpenWindow(fe);
  a.game.RunFrames(2);
  auto frame = Draw(fe);
  auto ringAt = [&](GameObject* o) {
    const glm::vec3 p = a.camera->WorldToScreenPoint(o->transform().position() + glm::vec3(0.3f, 0.05f, -0.3f));
    return frame.At({p.x, p.y});
  };
  for (GameObject* o : a.attackers) EXPECT_TRUE(Looks(ringAt(o), looks::kAttackerColor)) << testing::Str(ringAt(o));
  for (GameObject* o : a.defenders) EXPECT_TRUE(Looks(ringAt(o), looks::kDefenderColor)) << testing::Str(ringAt(o));
  auto barPixels = [&](GameObject* o, glm::vec4 colour) {
    const glm::vec3 p = a.camera->WorldToScreenPoint(o->transform().TransformPoint({0, 2.3f, 0}));
    int n = 0;
    for (int x = static_cast<int>(p.x) - 150; x < p.x + 150; ++x)
      if (testing::Near(frame.At({x, p.y}), colour, 12)) ++n;
    return n;
  };
  EXPECT_GT(barPixels(a.attackers[0], looks::kAttackerBarColor), 20);
  EXPECT_GT(barPixels(a.defenders[0], looks::kDefenderBarColor), 20);
  // Sixty metres away the bar would be a dozen pixels in plain perspective; it keeps a readable width.
  EXPECT_GE(barPixels(far, looks::kDefenderBarColor), 40);

  // A fallen fighter's ring goes out.
  a.defenders[0]->GetComponent<melee::HealthController>()->TakeDamage(melee::Damage(1000));
  a.game.RunFrames(2);
  Draw(fe);
  EXPECT_FALSE(Looks(ringAt(a.defenders[0]), looks::kDefenderColor)) << testing::Str(ringAt(a.defenders[0]));
  EXPECT_TRUE(Looks(ringAt(a.defenders[1]), looks::kDefenderColor));
}

}  // namespace
}  // namespace brawl
