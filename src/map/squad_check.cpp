#include "map/squad_check.h"

#include "account/pref_keys.h"
#include "platform/store/player_prefs.h"

namespace brawl {

bool SquadIsEmpty(Engine& engine) {
  PlayerPrefs prefs(engine);
  for (int slot = 0; slot < 6; ++slot)
    if (prefs.GetInt(keys::Card(slot), 0) != 0) return false;
  return true;
}

}  // namespace brawl
