// A battle field for fighter tests: ground, spawner, sound player and the real fighter templates.
#pragma once

#include <memory>
#include <string>

#include "battle/audio_player.h"
#include "battle/character_property.h"
#include "battle/player_property.h"
#include "battle/spawner.h"
#include "content/characters/character_templates.h"
#include "platform/physics/physics.h"
#include "support/test_game.h"

namespace brawl::testing {

// Sets up a running game in which real fighter templates can be hit, killed and heard. The
// constructor registers the templates, lays the ground and creates the spawner and sound player on
// which the tests read deaths and plays; Fighter turns a card number into a template path and goes
// through Spawn. The spawner and sound pointers refer to components inside the game's engine and
// are valid only as long as it is.
struct BattleField {
  TestGame game;
  Spawner* spawner = nullptr;
  AudioPlayer* sound = nullptr;

  explicit BattleField(std::uint64_t seed = 1) : game(TestOptions(seed)) {
    Engine& e = game.engine();
    RegisterCharacterTemplates(e);
    auto& ground = e.CreateObject("ground");
    // A box of height 1 centred at -0.5 has its top at y 0, the height at which fighters are
    // placed by default.
    ground.transform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>()->size = {200, 1, 200};
    spawner = e.CreateObject("Spawner").AddComponent<Spawner>();
    spawner->SetEnabled(false);  // only counts deaths here: no opponent fetch, no countdown
    auto& audio = e.CreateObject("AudioPlayer");
    sound = audio.AddComponent<AudioPlayer>();
    auto source = [&](const char* name, double length) {
      auto* s = audio.AddComponent<AudioSource>();
      s->clip = std::make_shared<AudioClip>(AudioClip{name, length});
      return Ref<AudioSource>(s);
    };
    sound->mati = source("mati", 1.0);
    // Tests that count hits wait longer than 0.4 seconds between blows, or a busy source could
    // swallow one.
    sound->hitted = {source("hit1", 0.4), source("hit2", 0.4)};
    sound->serang = source("serang", 2.0);
    sound->majuin = source("majuin", 2.0);
    sound->ticker = source("ticker", 0.5);
    sound->sorak = source("sorak", 3.0);
    sound->sorakKalah = source("sorakKalah", 3.0);
  }

  GameObject& Spawn(const std::string& path, const std::string& name, glm::vec3 at = {0, 0, 0}, float yawDegrees = 0) {
    GameObject* o = game->Instantiate(path, at, glm::angleAxis(glm::radians(yawDegrees), glm::vec3(0, 1, 0)));
    o->SetName(name);
    return *o;
  }
  CharacterProperty& Fighter(const std::string& name, int card = 1, glm::vec3 at = {0, 0, 0}) {
    return *Spawn("Character/Card" + std::to_string(card), name, at).GetComponent<CharacterProperty>();
  }
  // Adds up the sources, so a test need not know which of them a hit used.
  int hitPlays() const {
    int n = 0;
    for (auto& h : sound->hitted) n += static_cast<int>(h->playCount());
    return n;
  }
};

}  // namespace brawl::testing
