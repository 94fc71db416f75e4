// Truck spawning schedule: 12 s after the scene starts, then three trucks 5 to 9 s apart.
#include "battle/hazards/truck_spawner.h"

#include <stdexcept>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"

namespace brawl {

void TruckSpawner::Start() {
  // One battle in a hundred has no trucks.
  if (engine().random().Range(0, 100) >= 1) StartCoroutine(SpwanGangguan());
}

Routine TruckSpawner::SpwanGangguan() {
  co_await WaitForSeconds{12};
  for (int i = 0; i < 3; ++i) {
    co_await WaitForSeconds{static_cast<double>(engine().random().Range(5, 10))};
    try {
      if (spawnGangguan.empty()) throw std::runtime_error("no truck spawn points");
      const auto pick = engine().random().Range(0, static_cast<int>(spawnGangguan.size()));
      Transform& point = spawnGangguan[static_cast<std::size_t>(pick)]->transform();
      GameObject* truck = engine().Instantiate(truckTemplate, point.position(), point.rotation());
      if (!truck) throw std::runtime_error("no truck template");
      truck->SetActive(true);
    } catch (const std::exception&) {
      // A failed truck is skipped; the schedule goes on.
    }
  }
}

}  // namespace brawl
