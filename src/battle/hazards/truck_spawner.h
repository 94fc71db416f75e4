// TruckSpawner: sends three trucks onto the field from random spawn points in most battles.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/resources.h"
#include "platform/time/routine.h"

namespace brawl {

class TruckSpawner : public Component {
 public:
  // Spawn points: each object's transform gives a truck's position and heading.
  std::vector<Ref<GameObject>> spawnGangguan;
  Prefab truckTemplate;

  void Start() override;
  Routine SpwanGangguan();

 private:
  int indexSpawn = 0;
};

}  // namespace brawl
