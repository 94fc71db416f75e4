// Every picture and sound the game asks for is a file in assets/: the names each scene and template sets on its
// pictures and sound sources, and the names the code builds at run time (portraits by card and catalog icon,
// the history's result icons).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "collection/character_database.h"
#include "content/battle/battle_scene.h"
#include "content/characters/character_templates.h"
#include "content/main/main_scene.h"
#include "content/map/map_scene.h"
#include "content/menu/history_screen.h"
#include "content/menu/menu_scene.h"
#include "content/sandbox/sandbox_scene.h"
#include "frontend/assets.h"
#include "map/history.h"
#include "platform/render/audio_source.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/widgets.h"
#include "protocol/records.h"
#include "support/test_game.h"

namespace brawl {
namespace {

struct Names {
  std::map<std::string, std::string> pictures, sounds;  // name -> where it was asked for
};

void Collect(Engine& e, const std::string& where, Names& out) {
  for (auto& o : e.objects()) {
    for (auto* img : o->GetComponents<Image>())
      if (!img->spriteName.empty()) out.pictures.emplace(img->spriteName, where + ": " + o->name());
    for (auto* s : o->GetComponents<SpriteRenderer>())
      if (!s->spriteName.empty()) out.pictures.emplace(s->spriteName, where + ": " + o->name());
    for (auto* s : o->GetComponents<AudioSource>())
      if (s->clip) out.sounds.emplace(s->clip->name, where + ": " + o->name());
  }
}

void RegisterEverything(Engine& e) {
  RegisterMenuScene(e);
  RegisterBattleScene(e);
  RegisterMapScene(e);
  RegisterSandboxScene(e);
  RegisterMainScene(e);
  RegisterCharacterTemplates(e);
}

Names EverythingAskedFor() {
  Names names;
  for (const char* scene : {kMenuSceneName, kBattleSceneName, "Map", "Sandbox", "Main"}) {
    testing::TestGame game;
    RegisterEverything(game.engine());
    game.LoadScene(scene);
    EXPECT_GE(game->activeSceneIndex(), 0) << scene;
    game.RunFrames(2);
    Collect(game.engine(), scene, names);
  }
  {
    testing::TestGame game;
    RegisterEverything(game.engine());
    game.LoadScene(kMenuSceneName);  // the menu registers the history's row as it builds the screen
    game.RunFrames(1);
    std::vector<std::string> templates = {"Character/PlayerController", battle::kTruckTemplate, map::kMarkerTemplate,
                                          sandbox::kTileTemplate, menu::kHistoryRowTemplate};
    for (int card = 1; card <= 6; ++card) templates.push_back("Character/Card" + std::to_string(card));
    for (const auto& path : templates) {
      EXPECT_TRUE(game->resources().HasTemplate(path)) << path;
      if (GameObject* o = game->Instantiate(path, {0, 0, 0})) o->SetActive(false);
    }
    Collect(game.engine(), "templates", names);
  }
  // Built at run time: the squad slots' portraits by card id (0 is the empty slot), the catalog's own picture
  // names, the history's result icons.
  for (int card = 0; card <= 6; ++card) names.pictures.emplace("CharIcon/card" + std::to_string(card), "squad slot");
  for (const Character& c : JsonHelper::FromJson<Character>(CharacterDatabase::BuiltInCatalogJson())) {
    names.pictures.emplace("CharIcon/" + c.icon, "catalog icon");
    names.pictures.emplace("CharIcon/" + c.ResourceName, "catalog resource");
  }
  names.pictures.emplace(kIconSuccess, "history");
  names.pictures.emplace(kIconFailed, "history");
  return names;
}

TEST(AssetNamesTest, EverySoundAndPictureTheContentAsksForIsAFile) {
  const Names names = EverythingAskedFor();
  // The scenes do ask for both kinds (the menu's sounds by resource path, the battle's by bare name).
  EXPECT_TRUE(names.sounds.count("Sound/menu_music"));
  EXPECT_TRUE(names.sounds.count("hit1"));
  EXPECT_TRUE(names.pictures.count("UI/field"));
  for (const auto& [name, where] : names.sounds)
    EXPECT_FALSE(frontend::FindAsset(frontend::SoundResource(name), {".wav", ".ogg"}).empty())
        << "sound '" << name << "' (" << where << ") is not in " << frontend::AssetDir();
  for (const auto& [name, where] : names.pictures)
    EXPECT_FALSE(frontend::FindAsset(name, {".png"}).empty())
        << "picture '" << name << "' (" << where << ") is not in " << frontend::AssetDir();
}

TEST(AssetNamesTest, ASoundNameWithOrWithoutItsFolderIsTheSameFile) {
  struct Case {
    const char* clip;
    const char* resource;
  } cases[] = {
      {"hit1", "Sound/hit1"},
      {"Sound/menu_music", "Sound/menu_music"},
      {"Sound/Sound/x", "Sound/Sound/x"},    // only the one folder is the clip's own
      {"sound/click", "Sound/sound/click"},  // names are case-sensitive, as the files are
  };
  for (const Case& c : cases) EXPECT_EQ(frontend::SoundResource(c.clip), c.resource) << c.clip;
}

}  // namespace
}  // namespace brawl
