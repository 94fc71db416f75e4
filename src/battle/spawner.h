// Spawner: the battle controller. This part holds its registration and the death counts the fighters report.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"

namespace brawl {

class CharacterProperty;

class Spawner : public Component {
 public:
  std::vector<Ref<CharacterProperty>> Penyerang;
  std::vector<Ref<CharacterProperty>> Bertahan;
  int penyerangDie = 0;
  int bertahanDie = 0;
  static inline Ref<Spawner> instance;

  void Awake() override;
  // One call per fighter death, by side.
  void PenyerangMati();
  void BertahanMati();
};

}  // namespace brawl
