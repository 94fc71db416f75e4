// Spawner registration and death counting.
#include "battle/spawner.h"

namespace brawl {

void Spawner::Awake() {
  if (!instance) instance = self<Spawner>();
}

void Spawner::PenyerangMati() { ++penyerangDie; }
void Spawner::BertahanMati() { ++bertahanDie; }

}  // namespace brawl
