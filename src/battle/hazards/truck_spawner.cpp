// Truck spawning schedule: 12 s after the scene starts, then three trucks 5 to 9 s apart.
#include "battle/hazards/truck_spawner.h"

#include <exception>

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
    // A truck with no spawn point or no template is skipped; the schedule goes on.
    if (spawnGangguan.empty()) continue;
    try {
      const auto pick = engine().random().Range(0, static_cast<int>(spawnGangguan.size()));
      Transform& point = spawnGangguan[static_cast<std::size_t>(pick)]->transform();
      if (GameObject* truck = engine().Instantiate(truckTemplate, point.position(), point.rotation()))
        truck->SetActive(true);
    } catch (const std::exception&) {
      // So is one whose template fails to build.
    }
  }
}

}  // namespace brawl
