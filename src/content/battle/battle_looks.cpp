// Battle looks: shapes and colours for the field and hazards, and the bomb's blast.
#include "content/battle/battle_looks.h"

#include <algorithm>
#include <memory>

#include <glm/gtc/quaternion.hpp>

#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/audio_source.h"
#include "platform/render/mesh_renderer.h"

namespace brawl {

namespace looks {

// Gives the battle's objects their coloured meshes and light, and animates the bomb's blast. The
// looks functions add meshes at offsets from the object they are given, so the sizes passed in
// should match its collider; Sun creates an object of its own. Bomb also attaches a hidden sphere,
// a sound and a BombFlash. A trigger or collision then calls Flash, which notes the time, and
// Update grows and fades the sphere from that moment until its time is up.
void Field(GameObject& field, glm::vec3 size) {
  AddMesh(field, Shape::Box, {0, 0, 0}, size, {0.3f, 0.55f, 0.25f, 1});
  // Mown stripes across the field, and white lines along its edges.
  const float top = size.y / 2 + 0.01f;
  // Stripes are 4 deep at steps of 8. A field 58 deep starts them at -27, -19 and so on to 21,
  // seven in all.
  for (float z = -size.z / 2 + 2; z < size.z / 2 - 2; z += 8)
    AddMesh(field, Shape::Plane, {0, top, z + 2}, {size.x - 1, 1, 4}, {0.34f, 0.6f, 0.28f, 1});
  // The lines lie 0.005 above the stripes, which lie 0.01 above the box, so surfaces at the same
  // height do not flicker.
  for (float side : {-1.0f, 1.0f}) {
    AddMesh(field, Shape::Plane, {side * (size.x / 2 - 0.4f), top + 0.005f, 0}, {0.25f, 1, size.z - 0.6f},
            {0.95f, 0.95f, 0.9f, 1});
    AddMesh(field, Shape::Plane, {0, top + 0.005f, side * (size.z / 2 - 0.4f)}, {size.x - 0.6f, 1, 0.25f},
            {0.95f, 0.95f, 0.9f, 1});
  }
}

void DeadlyGround(GameObject& ground, glm::vec3 size) {
  // Glowing lava far below the field: anyone falling there is lost.
  AddMesh(ground, Shape::Box, {0, 0, 0}, size, {0.55f, 0.14f, 0.04f, 1})->unlit = true;
  // The height 0.51 is just above the top of a box 1 high; a thicker ground would bury these
  // discs.
  for (glm::vec3 at :
       {glm::vec3(-20, 0.51f, -10), glm::vec3(25, 0.51f, -40), glm::vec3(-30, 0.51f, -60), glm::vec3(15, 0.51f, 20)})
    AddMesh(ground, Shape::Disc, at, {14, 1, 10}, {0.95f, 0.45f, 0.08f, 0.6f})->unlit = true;
}

void Barrier(GameObject& wall, glm::vec3 size) {
  AddMesh(wall, Shape::Box, {0, 0, 0}, size, {0.35f, 0.75f, 1.0f, 0.35f})->unlit = true;
  // Centred on the wall's top edge and a tenth deeper than the wall, so the rim stands out on both
  // faces.
  AddMesh(wall, Shape::Box, {0, size.y / 2, 0}, {size.x, 0.12f, size.z * 1.1f}, {0.6f, 0.9f, 1.0f, 0.8f})->unlit = true;
}

// The warning ring is 3.2 across to match a trigger radius of 1.6, and lies 0.02 above the bottom
// of a bomb box 1 high. Change them together.
void Bomb(GameObject& bomb) {
  AddMesh(bomb, Shape::Sphere, {0, 0, 0}, glm::vec3(0.9f), {0.12f, 0.12f, 0.14f, 1});
  AddMesh(bomb, Shape::Cylinder, {0, 0.5f, 0}, {0.12f, 0.1f, 0.12f}, {0.5f, 0.4f, 0.3f, 1});
  AddMesh(bomb, Shape::Sphere, {0, 0.62f, 0}, glm::vec3(0.14f), {1.0f, 0.45f, 0.1f, 1})->unlit = true;
  // A warning ring on the ground shows the reach of the trigger.
  AddMesh(bomb, Shape::Disc, {0, -0.48f, 0}, {3.2f, 1, 3.2f}, {0.95f, 0.2f, 0.1f, 0.35f})->unlit = true;
  // The size here is never seen: the sphere is off until BombFlash::Update sizes and shows it.
  auto* blast = AddMesh(bomb, Shape::Sphere, {0, 0, 0}, glm::vec3(1), {1.0f, 0.55f, 0.15f, 0.7f});
  blast->unlit = true;
  blast->SetEnabled(false);
  auto* flash = bomb.AddComponent<BombFlash>();
  flash->blast = Ref<MeshRenderer>(blast);
  auto* sound = bomb.AddComponent<AudioSource>();
  sound->clip = std::make_shared<AudioClip>(AudioClip{"bomb", 1.5});
  flash->sound = Ref<AudioSource>(sound);
}

// The origin is on the ground under the truck and the front faces +z, where the cab, windscreen
// and lamps are.
void Truck(GameObject& truck) {
  const glm::vec4 paint{0.95f, 0.62f, 0.1f, 1}, dark{0.12f, 0.12f, 0.14f, 1}, glass{0.55f, 0.75f, 0.9f, 1};
  AddMesh(truck, Shape::Box, {0, 1.35f, -0.6f}, {2.3f, 1.9f, 3.6f}, paint)->castShadow = true;  // cargo box
  AddMesh(truck, Shape::Box, {0, 1.05f, 1.75f}, {2.2f, 1.5f, 1.3f}, {0.85f, 0.2f, 0.15f, 1});   // cab
  AddMesh(truck, Shape::Box, {0, 1.45f, 2.41f}, {1.9f, 0.6f, 0.04f}, glass);                    // windscreen
  AddMesh(truck, Shape::Box, {0, 0.45f, 0}, {2.2f, 0.3f, 4.9f}, dark);                          // chassis
  // A cylinder stands upright by default, so the quarter turn about z lays its axle along x. The
  // wheels are 0.84 across and centred at 0.42, which rests them on the ground.
  for (float x : {-1.05f, 1.05f})
    for (float z : {-1.7f, 0.1f, 1.8f})
      AddMesh(truck, Shape::Cylinder, {x, 0.42f, z}, {0.84f, 0.14f, 0.84f}, dark)->rotation =
          glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
  for (float x : {-0.7f, 0.7f})
    AddMesh(truck, Shape::Sphere, {x, 0.95f, 2.42f}, glm::vec3(0.22f), {1.0f, 1.0f, 0.75f, 1})->unlit = true;
}

void Sun(Engine& engine) {
  auto& o = engine.CreateObject("Sun");
  auto* light = o.AddComponent<Light>();
  light->direction = {-0.35f, -1.0f, 0.45f};
  light->color = {1.0f, 0.96f, 0.88f};
  light->intensity = 0.72f;
  light->ambient = {0.34f, 0.36f, 0.42f};
}

}  // namespace looks

void BombFlash::OnTriggerEnter(Collider&) { Flash(); }

void BombFlash::OnCollisionEnter(const Collision&) { Flash(); }

// A second contact during a blast moves the start time, so the ball begins small again and the
// sound is played anew.
void BombFlash::Flash() {
  startedAt_ = engine().time().time();
  if (AudioSource* s = sound.get()) s->Play();
}

void BombFlash::Update() {
  // A negative start time means no blast is running.
  if (startedAt_ < 0) return;
  const float k = static_cast<float>((engine().time().time() - startedAt_) / seconds);
  MeshRenderer* ball = blast.get();
  if (!ball) return;
  if (k >= 1) {
    ball->SetEnabled(false);
    // Back to idle, so later frames return at the first check.
    startedAt_ = -1;
    return;
  }
  ball->SetEnabled(true);
  // The size is a diameter: with radius 5 it grows from 3 to 10, and is 6.5 halfway through.
  ball->size = glm::vec3(2 * radius * (0.3f + 0.7f * k));
  // The squared factor fades fast at first: alpha falls from 0.7 to 0.175 at half time and reaches
  // 0 at the end.
  ball->color.a = 0.7f * (1 - k) * (1 - k);
}

}  // namespace brawl
