// Layout of the sandbox: a checkerboard under its camera, and the test spawner.
#include "content/sandbox/sandbox_scene.h"

#include "content/characters/character_templates.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/sprite_renderer.h"
#include "scene_utils/grid_manager.h"
#include "scene_utils/scene_utils.h"

namespace brawl {
namespace {

// One tile: a square picture with a collider for the pointer and a highlight shown while it is under it.
void BuildTile(GameObject& root) {
  Engine& e = root.engine();
  auto* picture = root.AddComponent<SpriteRenderer>();
  root.AddComponent<BoxCollider>()->size = {1.0f, 1.0f, 0.1f};
  auto& highlight = e.CreateObject("Highlight", &root.transform());
  highlight.transform().SetLocalPosition({0, 0, -0.01f});
  highlight.AddComponent<SpriteRenderer>()->color = {1.0f, 1.0f, 1.0f, 0.35f};
  highlight.SetActive(false);
  auto* tile = root.AddComponent<Tile>();
  tile->_baseColor = {0.36f, 0.62f, 0.32f, 1.0f};
  tile->_offsetColor = {0.30f, 0.52f, 0.27f, 1.0f};
  tile->_renderer = picture;
  tile->_highlight = &highlight;
}

}  // namespace

void BuildSandboxScene(Engine& e) {
  Engine::BuildScope scope(e);
  auto& cam = e.CreateObject(sandbox::kCamera);
  cam.SetTag("MainCamera");
  cam.AddComponent<Camera>();
  auto* grid = e.CreateObject(sandbox::kGridManager).AddComponent<GridManager>();
  grid->_width = sandbox::kGridWidth;
  grid->_height = sandbox::kGridHeight;
  grid->_tileTemplate = e.resources().GetTemplate(sandbox::kTileTemplate);
  grid->_cam = &cam;
  e.CreateObject(sandbox::kSpawnCoba).AddComponent<SpawnCoba>();
}

void RegisterSandboxScene(Engine& engine) {
  RegisterCharacterTemplates(engine);
  engine.resources().RegisterTemplate(sandbox::kTileTemplate, &BuildTile);
  engine.RegisterScene(kSandboxScene, kSandboxSceneName, &BuildSandboxScene);
}

}  // namespace brawl
