// A battle fought headless as a player would fight it (drags during the countdown, then walking and swinging at
// random with the own fighter), recorded by its BattleRecorder: the replays the replay tests play again.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "app/headless_battle.h"
#include "battle/battle_recorder.h"
#include "battle/spawner.h"
#include "formation/move_objects.h"
#include "platform/core/engine.h"
#include "platform/input/pointer_input.h"
#include "protocol/endpoints.h"
#include "protocol/json_writer.h"
#include "protocol/records.h"
#include "protocol/replay.h"

namespace brawl::app {

inline std::string Opponent(const std::array<int, 6>& squad) {
  CardsBertahan o;
  o.cards.id = o.cards.player_id = o.position.id = o.position.player_id = 100;
  for (int k = 0; k < 6; ++k) {
    CardSlot(o.cards, k) = squad[static_cast<std::size_t>(k)];
    PositionSlot(o.position, k) = protocol::kDefaultPositions[static_cast<std::size_t>(k)];
  }
  o.character_status = protocol::Dump(protocol::Items(o.characters_additional));
  return protocol::Dump(protocol::ToJson(o));
}

// One battle fought with a player at the keys who drags during the countdown and then walks and swings at random;
// its recorder's replay.
inline protocol::Replay Record(std::uint64_t seed) {
  std::mt19937 pick(static_cast<std::uint32_t>(seed));
  auto some = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(pick); };
  HeadlessBattle b;
  b.runSeed = seed;
  b.battleNumber = some(1, 3);
  std::array<int, 6> defend{};
  for (int i = 0; i < 6; ++i) {
    b.squad[static_cast<std::size_t>(i)] = some(0, 6);
    defend[static_cast<std::size_t>(i)] = some(1, 6);
  }
  b.squad[3] = 4;  // the player's own fighter
  b.upgrades = {{4, some(10, 30)}};
  b.opponentAnswer = Opponent(defend);
  EngineOptions eo;
  eo.echoLog = false;
  eo.seed = seed;
  Engine e(eo);
  Spawner* spawner = StartHeadlessBattle(e, b);
  EXPECT_NE(spawner, nullptr);
  if (!spawner) return {};
  Ref<Spawner> live(spawner);
  auto* recorder = spawner->gameObject().GetComponent<BattleRecorder>();
  auto& keys = e.Service<Keyboard>();
  // The input arrives as the window's would: at the start of each frame, before its fixed step.
  int frame = 0;
  const int pump = e.AddFramePump([&] {
    if (!live) return;
    ++frame;
    keys.attached = true;
    if (frame < 450 && frame % 37 == 5) {
      // A drag: what the drag component does when the pointer moves the attacker.
      const auto n = static_cast<std::size_t>(some(0, static_cast<int>(live->listPenyerang->size()) - 1));
      if (GameObject* o = (*live->listPenyerang)[n].get())
        if (auto* drag = o->GetComponent<MoveObjects>()) {
          const glm::vec3 to = o->transform().position() + glm::vec3(some(-2, 2), 0, some(-2, 1));
          o->transform().SetPosition(to);
          drag->onDragged.Invoke(to);
        }
    }
    if (frame % 25 == 0)
      for (Key k : {Key::W, Key::A, Key::S, Key::D, Key::Space}) keys.Set(k, some(0, 3) == 0);
  });
  while (live && !live->outcome().decided() && frame < 50 * 300) e.Tick();
  e.RemoveHook(pump);
  EXPECT_TRUE(recorder && recorder->finished());
  return recorder ? recorder->replay() : protocol::Replay{};
}

}  // namespace brawl::app
