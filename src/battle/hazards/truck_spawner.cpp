// Truck spawning schedule: 12 s after the battle starts, then three trucks 5 to 9 s apart.
#include "battle/hazards/truck_spawner.h"

#include "battle/spawner.h"

#include "platform/core/engine.h"
#include "platform/core/game_object.h"

namespace brawl {

void TruckSpawner::Start() {
  // One battle in a hundred has no trucks.
  if (engine().random().Range(0, 100) >= 1) StartCoroutine(SpwanGangguan());
}

Routine TruckSpawner::SpwanGangguan() {
  // The clock starts when the teams stand on the field, so however long the opponent's squad took to arrive,
  // the trucks meet the fight at the same moment of it (at once in a scene without a battle controller).
  // The first truck is due 12 s after the frame that followed the spawn, counted from the spawn itself: whether
  // this routine notices the spawn in its own frame (the opponent's record came from the server) or in the next
  // (it was at hand at once), the trucks come at the same step of the fight, so a replay meets them there too.
  double first = 12;
  if (Spawner* battle = Spawner::instance(engine()).get()) {
    Ref<Spawner> live(battle);
    while (live && !live->spawned()) co_await NextFrame{};
    if (!live) co_return;
    first = 12 + engine().time().fixedDeltaTime() - live->sinceSpawn();
  }
  co_await WaitForSeconds{first};
  for (int i = 0; i < 3; ++i) {
    co_await WaitForSeconds{static_cast<double>(engine().random().Range(5, 10))};
    // A truck with no spawn point or no template is skipped; the schedule goes on. A template that fails to
    // build is reported by Instantiate and skipped the same way.
    if (spawnGangguan.empty()) continue;
    const auto pick = engine().random().Range(0, static_cast<int>(spawnGangguan.size()));
    GameObject* point = spawnGangguan[static_cast<std::size_t>(pick)].get();
    if (!point) continue;
    if (GameObject* truck =
            engine().Instantiate(truckTemplate, point->transform().position(), point->transform().rotation()))
      truck->SetActive(true);
  }
}

}  // namespace brawl
