// Layout of the battle scene. Sizes and forces are chosen so a 6 v 6 is lively and decided within a minute or two.
#include "content/battle/battle_scene.h"

#include <memory>
#include <string>

#include "battle/audio_player.h"
#include "battle/battle_events.h"
#include "battle/battle_recorder.h"
#include "battle/battle_seed.h"
#include "battle/camera_control.h"
#include "battle/camera_framing.h"
#include "battle/fight_centre.h"
#include "battle/hazards/bomb.h"
#include "battle/hazards/car_move.h"
#include "battle/hazards/ground_checker.h"
#include "battle/hazards/truck_audio_player.h"
#include "battle/hazards/truck_spawner.h"
#include "battle/spawner.h"
#include "content/battle/battle_hud_layout.h"
#include "content/battle/battle_looks.h"
#include "content/characters/character_templates.h"
#include "formation/position_setter.h"
#include "platform/core/engine.h"
#include "platform/melee/melee.h"
#include "platform/physics/physics.h"
#include "platform/render/audio_source.h"
#include "platform/render/camera.h"
#include "platform/ui/back_control.h"
#include "platform/ui/widgets.h"
#include "rewards/google_admob_controller.h"

namespace brawl {
namespace {

// The field spans every place the formation mapping and the drag clamps can give (x -10..11, z -47..1).
constexpr float kFieldMinX = -13, kFieldMaxX = 14, kFieldMinZ = -52, kFieldMaxZ = 6;

GameObject& Box(Engine& e, const char* name, glm::vec3 centre, glm::vec3 size, GameObject* parent = nullptr) {
  auto& o = e.CreateObject(name, parent ? &parent->transform() : nullptr);
  o.transform().SetPosition(centre);
  o.AddComponent<BoxCollider>()->size = size;
  return o;
}

Ref<AudioSource> Sound(GameObject& owner, const char* clip, double seconds, bool loop = false) {
  auto* s = owner.AddComponent<AudioSource>();
  s->clip = std::make_shared<AudioClip>(AudioClip{clip, seconds});
  s->loop = loop;
  return Ref<AudioSource>(s);
}

GameObject& Panel(Engine& e, const char* name, GameObject& canvas, glm::vec2 size, glm::vec4 colour) {
  auto& o = e.CreateObject(name, &canvas.transform());
  auto* r = o.AddComponent<RectTransform>();
  r->sizeDelta = size;
  o.AddComponent<Image>()->color = colour;
  return o;
}

Text* Label(Engine& e, const char* name, GameObject& parent, glm::vec2 pos, std::string text, int size) {
  auto& o = e.CreateObject(name, &parent.transform());
  auto* r = o.AddComponent<RectTransform>();
  r->anchoredPosition = pos;
  r->sizeDelta = {600, 80};
  auto* t = o.AddComponent<Text>();
  t->text = std::move(text);
  t->fontSize = size;
  t->color = {1, 1, 1, 1};
  t->bold = size >= 50;
  return t;
}

// A result or way-back panel: its title and the control that returns to the menu.
GameObject& BackPanel(Engine& e, const char* name, GameObject& canvas, const char* title, glm::vec4 colour,
                      glm::vec4 titleColour, Spawner& spawner) {
  auto& panel = Panel(e, name, canvas, {900, 500}, colour);
  Label(e, "Title", panel, {0, 160}, title, 64)->color = titleColour;
  auto& button = e.CreateObject(battle::kBackButton, &panel.transform());
  button.AddComponent<BackControl>();
  auto* r = button.AddComponent<RectTransform>();
  r->anchoredPosition = {0, -120};
  r->sizeDelta = {360, 90};
  button.AddComponent<Image>()->color = {0.2f, 0.5f, 0.9f, 1.0f};
  Label(e, "Label", button, {0, 0}, "Back to menu", 30);
  Ref<Spawner> controller(&spawner);
  button.AddComponent<Button>()->onClick.AddListener([controller] {
    if (Spawner* s = controller.get()) s->BackToMenu();
  });
  panel.SetActive(false);
  return panel;
}

void RegisterTruckTemplate(Engine& engine) {
  engine.resources().RegisterTemplate(battle::kTruckTemplate, [](GameObject& root) {
    auto* box = root.AddComponent<BoxCollider>();
    box->size = {2.4f, 2.2f, 5.0f};
    box->center = {0, 1.1f, 0};
    auto* body = root.AddComponent<Rigidbody>();
    body->mass = 3000;
    body->SetFreezeRotation(true);
    auto* damage = root.AddComponent<melee::ObjectDamage>();
    damage->damage = melee::Damage(60);
    damage->tags = {"Player", "Enemy"};
    auto* sounds = root.AddComponent<TruckAudioPlayer>();
    sounds->engine = Sound(root, "truck_engine", 3.0, true);
    sounds->horn = Sound(root, "truck_horn", 1.2);
    sounds->rem = Sound(root, "truck_brake", 1.0);
    root.AddComponent<carMove>();
    root.AddComponent<HazardKind>()->cause = DeathCause::Truck;
    looks::Truck(root);
  });
}

}  // namespace

void BuildBattleScene(Engine& e) {
  using namespace battle;
  // Every draw of this battle comes from its own seed, whatever ran before the scene.
  StartBattleRandom(e);
  // Field, with the deadly ground a little below it and reaching well past its edges.
  const glm::vec3 fieldSize(kFieldMaxX - kFieldMinX, 1, kFieldMaxZ - kFieldMinZ);
  const glm::vec3 fieldCentre((kFieldMinX + kFieldMaxX) / 2, kFieldTop - 0.5f, (kFieldMinZ + kFieldMaxZ) / 2);
  looks::Field(Box(e, kField, fieldCentre, fieldSize), fieldSize);
  auto& deadly = Box(e, kDeadlyGround, {fieldCentre.x, 0.0f, fieldCentre.z}, {200, 1, 200});
  deadly.AddComponent<GroundChecker>();
  deadly.AddComponent<HazardKind>()->cause = DeathCause::Ground;
  looks::DeadlyGround(deadly, {200, 1, 200});
  looks::Sun(e);
  // The barrier between the two formations, across the whole field.
  auto& wall = Box(e, kWallBlocker, {fieldCentre.x, kFieldTop + 2, -17.0f}, {fieldSize.x, 4, 1});
  looks::Barrier(wall, {fieldSize.x, 4, 1});

  // Bombs in the no man's land; a trigger ring around each sets it off for anyone passing.
  int n = 0;
  for (glm::vec3 at : {glm::vec3(-6, kFieldTop + 0.5f, -20), glm::vec3(7, kFieldTop + 0.5f, -14),
                       glm::vec3(0.5f, kFieldTop + 0.5f, -27)}) {
    auto& b = Box(e, ("Bomb" + std::to_string(++n)).c_str(), at, {1, 1, 1});
    auto* zone = b.AddComponent<SphereCollider>();
    zone->isTrigger = true;
    zone->radius = 1.6f;
    auto* bombC = b.AddComponent<bomb>();
    bombC->expForce = 45000;
    bombC->radius = 5;
    bombC->c = n;
    looks::Bomb(b);
  }

  // Trucks cross the field from either side, in the middle band where the fight happens.
  auto& trucks = e.CreateObject(kTruckSpawner);
  auto* spawner = trucks.AddComponent<TruckSpawner>();
  struct Point {
    glm::vec3 at;
    float yaw;
  };
  for (Point p :
       {Point{{kFieldMinX + 1.5f, kFieldTop + 0.2f, -22}, 90}, Point{{kFieldMaxX - 1.5f, kFieldTop + 0.2f, -16}, -90},
        Point{{kFieldMinX + 1.5f, kFieldTop + 0.2f, -10}, 90},
        Point{{kFieldMaxX - 1.5f, kFieldTop + 0.2f, -30}, -90}}) {
    auto& point = e.CreateObject("TruckPoint", &trucks.transform());
    point.transform().SetPosition(p.at);
    point.transform().SetRotation(glm::angleAxis(glm::radians(p.yaw), glm::vec3(0, 1, 0)));
    spawner->spawnGangguan.push_back(Ref<GameObject>(&point));
  }
  spawner->truckTemplate = e.resources().GetTemplate(kTruckTemplate);

  // Camera behind the attackers, looking down the field; once the fight starts it follows the fighters still
  // standing, so the fight stays in the middle of the screen.
  auto& target = e.CreateObject("CameraTarget");
  target.transform().SetPosition({fieldCentre.x, kFieldTop, -22});
  auto* centre = target.AddComponent<FightCentre>();
  centre->minZ = kFieldMinZ;
  centre->maxZ = kFieldMaxZ;
  auto& cam = e.CreateObject(kCamera);
  cam.SetTag("MainCamera");
  cam.transform().SetPosition({fieldCentre.x, kFieldTop + 16, -62});
  cam.transform().SetRotation(glm::angleAxis(glm::radians(28.0f), glm::vec3(1, 0, 0)));
  auto* camera = cam.AddComponent<Camera>();
  // A narrow view still takes in the whole width of the field and shows the fighters large enough to tell apart.
  camera->fieldOfView = 40;
  cam.AddComponent<PositionSetter>()->mainCamera = Ref<Camera>(camera);
  auto* follow = cam.AddComponent<CameraControl>();
  follow->CamTransform = Ref<GameObject>(&cam);
  follow->Player = Ref<GameObject>(&target);
  follow->distance = 30;
  follow->followspeed = 1;
  cam.AddComponent<CameraFraming>();

  auto& audio = e.CreateObject(kAudioPlayer);
  auto* sound = audio.AddComponent<AudioPlayer>();
  sound->majuin = Sound(audio, "majuin", 2.0);
  sound->majuin1 = Sound(audio, "majuin1", 2.0);
  sound->hitted = {Sound(audio, "hit1", 0.4), Sound(audio, "hit2", 0.4), Sound(audio, "hit3", 0.4)};
  sound->serang = Sound(audio, "serang", 2.0);
  sound->sorak = Sound(audio, "sorak", 4.0);
  sound->sorakKalah = Sound(audio, "sorak_kalah", 4.0);
  sound->ticker = Sound(audio, "ticker", 0.5);
  sound->mati = Sound(audio, "mati", 1.0);
  auto music = Sound(audio, "battle_music", 32.0, true);
  music->playOnAwake = true;
  music->volume = 0.5f;

  // The battle controller and its panels.
  auto& controllerObj = e.CreateObject(kSpawner);
  auto* controller = controllerObj.AddComponent<Spawner>();
  controllerObj.AddComponent<BattleRecorder>();
  auto& canvas = e.CreateObject(kCanvas);
  canvas.AddComponent<Canvas>();
  auto& counterPanel = Panel(e, kCounterPanel, canvas, {240, 240}, {0, 0, 0, 0.5f});
  controller->Counter = Ref<Text>(Label(e, kCounter, counterPanel, {0, 0}, "", 120));
  controller->CounterPanel = Ref<GameObject>(&counterPanel);
  controller->wallBlocker = Ref<GameObject>(&wall);
  // Dark panels with a coloured title read over any part of the field.
  const glm::vec4 dark{0.07f, 0.08f, 0.13f, 0.92f};
  controller->WinFrame =
      Ref<GameObject>(&BackPanel(e, kWinFrame, canvas, "You win!", dark, {1.0f, 0.82f, 0.2f, 1}, *controller));
  controller->LoseFrame =
      Ref<GameObject>(&BackPanel(e, kLoseFrame, canvas, "You lose", dark, {1.0f, 0.4f, 0.35f, 1}, *controller));
  controller->BackPanel = Ref<GameObject>(
      &BackPanel(e, kBackPanel, canvas, "This battle cannot start", dark, {0.9f, 0.9f, 0.95f, 1}, *controller));
  auto* ads = e.CreateObject(kAdsController).AddComponent<GoogleAdMobController>();
  controller->adsInMorvane = Ref<GoogleAdMobController>(ads);
  AddResultDetails(e, *controller->WinFrame);
  AddResultDetails(e, *controller->LoseFrame);
  BuildBattleHud(e, canvas, *controller);
  BuildPausePanel(e, canvas);
  auto* countdown = controller->LoseFrame->AddComponent<AutoPlayAdsInfo>();
  countdown->infoText = Ref<Text>(Label(e, kAdsInfo, *controller->LoseFrame, {0, -10}, "", 30));
  countdown->adsInMorvane = Ref<GoogleAdMobController>(ads);
}

void RegisterBattleScene(Engine& engine) {
  if (!engine.resources().HasTemplate("Character/PlayerController")) RegisterCharacterTemplates(engine);
  if (!engine.resources().HasTemplate(battle::kTruckTemplate)) RegisterTruckTemplate(engine);
  engine.RegisterScene(kBattleScene, kBattleSceneName, &BuildBattleScene);
}

}  // namespace brawl
