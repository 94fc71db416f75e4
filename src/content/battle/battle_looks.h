// How the battle's pieces look: field, deadly ground, barrier, bombs and their blast, trucks, the sun.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/core/object.h"

namespace brawl {

class GameObject;
class Engine;
class MeshRenderer;
class AudioSource;

namespace looks {
void Field(GameObject& field, glm::vec3 size);
void DeadlyGround(GameObject& ground, glm::vec3 size);
void Barrier(GameObject& wall, glm::vec3 size);
void Bomb(GameObject& bomb);
void Truck(GameObject& truck);
void Sun(Engine& engine);
}  // namespace looks

// A bomb's blast: a glowing ball that grows and fades for a moment whenever something sets the bomb off.
class BombFlash : public Component {
 public:
  float seconds = 0.7f;
  float radius = 5.0f;
  Ref<MeshRenderer> blast;
  Ref<AudioSource> sound;
  void OnTriggerEnter(Collider& other) override;
  void OnCollisionEnter(const Collision& collision) override;
  void Update() override;

 private:
  void Flash();
  double startedAt_ = -1;
};

}  // namespace brawl
