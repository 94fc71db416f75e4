// Battle setup, countdown, outcome and result report.
#include "battle/spawner.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
#include "battle/audio_player.h"
#include "battle/battle_events.h"
#include "battle/camera_control.h"
#include "battle/cards_bertahan_ops.h"
#include "battle/character_property.h"
#include "battle/opponent_source.h"
#include "battle/player_property.h"
#include "collection/character_database.h"
#include "formation/attack_formation.h"
#include "formation/game_helper.h"
#include "formation/move_objects.h"
#include "platform/core/engine.h"
#include "platform/log/log.h"
#include "platform/net/json_mapper.h"
#include "platform/net/web_request.h"
#include "platform/store/player_prefs.h"
#include "platform/ui/widgets.h"
#include "rewards/google_admob_controller.h"

namespace brawl {
namespace {

// The player's upgrade stats for a character; false when no catalog with loaded stats is there to ask.
bool PlayerUpgrade(Engine& engine, int characterId, std::optional<CharacterStatus>& out) {
  // False means nobody could be asked; true with an empty `out` means the catalog has no stats for
  // this character. SpawnAttacker tells the two apart.
  CharacterDatabase* catalog = CharacterDatabase::instance(engine).get();
  if (!catalog || !catalog->characterAdditionalStats) return false;
  out = catalog->GetCharacterAddtionalStat(characterId);
  return true;
}

}  // namespace

// The first spawner to wake registers itself. A later one still adds its listeners, but its death
// listener checks the registration at the time of each event.
void Spawner::Awake() {
  if (!instance(engine())) instance(engine()) = self<Spawner>();
  // Fighters signal their deaths; only the registered controller keeps count.
  BattleEvents& events = engine().Service<BattleEvents>();
  events.fighterDied.AddListener(gameObject(), [this](FighterBase& f, const melee::Damage& blow) {
    if (instance(engine()).get() == this) OnFighterDied(f, blow);
  });
  // Pushes are noted without the registration check; they only feed this spawner's own causes_,
  // which OnFighterDied consults later.
  events.bodyPushed.AddListener(gameObject(),
                                [this](GameObject& body) { causes_.Pushed(body, engine().time().time()); });
  if (GameManager* gm = GameManager::instance(engine()).get()) {
    penyerang_id = gm->getPlayerId();
    if (gm->GetGameMode() == keys::kModeSchool)
      bertahan_id = PlayerPrefs(engine()).GetInt(keys::kLastSelectedSchoolPlayerId);
  } else {
    // The same id that _GetBertahan falls back to without a game manager.
    penyerang_id = 100;
    bertahan_id = 100;
  }
}

// Everything after this hangs on the one coroutine: opponent record, spawning, countdown.
void Spawner::Start() { StartCoroutine(_GetBertahan()); }

Routine Spawner::_GetBertahan() {
  int opponent = 100;
  if (GameManager* gm = GameManager::instance(engine()).get()) {
    // The opponent is read from this preference in every game mode, while the school id is taken
    // only in school mode.
    opponent = PlayerPrefs(engine()).GetInt(keys::kLastSelectedSchoolPlayerId);
    if (gm->GetGameMode() == keys::kModeSchool) _schoold_id = PlayerPrefs(engine()).GetInt(keys::kLastSelectedSchool);
  }
  Log::Info("Attack player_id " + std::to_string(opponent));
  // Stays empty on a failed request, a missing local answer or unreadable text, so both sources
  // share one failure path below.
  std::optional<CardsBertahan> record;
  if (OpponentSource* local = engine().FindService<OpponentSource>()) {
    // Played without a server: the answer's text is read exactly as a server's would be.
    if (auto body = local->answer(opponent)) record = TryFromJson<CardsBertahan>(*body);
  } else {
    record = co_await ServerCall<CardsBertahan>(*this, ServerApi::GetMusuhData(engine(), opponent),
                                                CallLine::Info("_getFromDB network error {url}"));
  }
  // Without a record nothing is spawned and no countdown starts; spawned_ is not set here, and
  // Forfeit relies on that flag.
  if (!record) {
    ShowWayBack();
    co_return;
  }
  cardBertahan = std::move(*record);
  // Comes before StartSpawn, which takes the defenders' cards, places and attack bonuses from this
  // record.
  InitCharacterStatus(cardBertahan);
  StartSpawn();
}

// Fills both sides slot by slot, fixes the totals and the spawn time, announces the spawn and
// starts the countdown.
void Spawner::StartSpawn() {
  bool playerSpawned = false;
  for (int i = 0; i < 6; ++i) {
    // Attacker of slot i.
    const std::string key = keys::Card(i);
    // A missing card key reads as 0, the same as an empty slot.
    const int v = PlayerPrefs(engine()).HasKey(key) ? PlayerPrefs(engine()).GetInt(key) : 0;
    if (v != 0) {
      glm::vec3 at = GameHelper::getPositionCardInGame(engine(), i);
      // A place saved at the end of an earlier countdown replaces the slot's default position.
      if (auto stored = attack_formation::Place(engine(), i)) {
        Log::Info("bertahan use existing position");
        at = *stored;
      }
      Log::Info(std::to_string(i) + " spawn penyerang Card" + std::to_string(v));
      // Only one card 4 becomes the player-controlled fighter. With cards 4, 7, 4 the first slot
      // gets it and the third an AI fighter; if the first spawn fails, the third tries again.
      if (v == 4 && !playerSpawned) {
        auto* player = SpawnAttacker<PlayerProperty>(i, v, at);
        playerSpawned = player != nullptr;
        if (player) Enlist(player->gameObject(), i, v, true);
      } else if (auto* fighter = SpawnAttacker<CharacterProperty>(i, v, at)) {
        Enlist(fighter->gameObject(), i, v, false);
        // The player-controlled attacker is left out of this list and appears only in
        // listPenyerang, so defeat is counted against the latter.
        Penyerang.push_back(Ref<CharacterProperty>(fighter));
        fighter->SetBecomePenyerang();
      }
    }

    // Defender of slot i, at the opponent's stored place for the same slot.
    const int c = GetCharIdFromCard(cardBertahan, i);
    // Skips the rest of the slot, so work for the attacker has to stay above this line.
    if (c == 0) continue;
    const glm::vec3 place = GetPosisiBertahanInGame(cardBertahan, i);
    Log::Info("spawn bertahan " + std::to_string(c));
    // Half a turn about the vertical axis.
    GameObject* o = engine().Instantiate("Character/Card" + std::to_string(c), place,
                                         glm::angleAxis(std::numbers::pi_v<float>, glm::vec3(0, 1, 0)));
    CharacterProperty* fighter = o ? o->GetComponent<CharacterProperty>() : nullptr;
    // A defender that could not be built stays out of Bertahan, whose size is the number of deaths
    // needed to win.
    if (!fighter) {
      if (o) engine().Destroy(*o);
      continue;
    }
    o->SetName(FighterName(Team::Bertahan, i, c));
    Bertahan.push_back(Ref<CharacterProperty>(fighter));
    Enlist(*o, i, c, false);
    fighter->SetBecomeBertahan();
    // 0 means no bonus, and the weapon damage stays as the template set it.
    const int a = GetAdditionalAttack(cardBertahan, c);
    if (a != 0) {
      Log::Info("bertahan weapon" + std::to_string(c) + " add value " + std::to_string(a));
      fighter->SetDamageWeapon(a);
    } else {
      Log::Info("bertahan weapon" + std::to_string(c) + " tidak ada value " + std::to_string(a));
    }
  }

  if (CameraControl* camera = CameraControl::instance(engine()).get()) camera->AddPlayersTransform(listPenyerang);
  Log::Info("listPenyerang " + std::to_string(listPenyerang->size()));
  outcome_.attackers = static_cast<int>(listPenyerang->size());
  outcome_.defenders = static_cast<int>(Bertahan.size());
  // Set before onSpawned fires, so that its listeners can already use sinceSpawn and
  // stepsSinceSpawn.
  spawnMicros_ = engine().time().scaledMicros();
  spawned_ = true;
  onSpawned.Invoke();
  StartCoroutine(CounterTick());
  // The countdown has already been started and goes on beside the panel.
  if (Bertahan.empty() || listPenyerang->empty()) ShowWayBack();
}

template <class Fighter>
Fighter* Spawner::SpawnAttacker(int slot, int card, const glm::vec3& at) {
  constexpr bool player = std::is_same_v<Fighter, PlayerProperty>;
  GameObject* o =
      engine().Instantiate(player ? "Character/PlayerController" : "Character/Card" + std::to_string(card), at);
  Fighter* fighter = o ? o->GetComponent<Fighter>() : nullptr;
  // An object without the expected component is destroyed and null returned, so the caller enlists
  // nothing and no list grows.
  if (!fighter) {
    if (o) engine().Destroy(*o);
    return nullptr;
  }
  o->SetName(FighterName(Team::Penyerang, slot, card));
  o->AddComponent<MoveObjects>();
  // listPenyerang and attackerSlots_ grow together, because CounterTick uses one index for both.
  // An entry added to or removed from just one would save places under the wrong slots.
  listPenyerang->push_back(Ref<GameObject>(o));
  attackerSlots_.push_back(slot);
  std::optional<CharacterStatus> stat;
  if (!PlayerUpgrade(engine(), card, stat)) {
    // No catalog or no stats: the template's weapon damage stays.
    if (player) Log::Info("gagaglaaaaa");
  } else if (stat) {
    Log::Info("penyerang weapon" + std::to_string(card) + " add value " + std::to_string(stat->defaultHitValue));
    fighter->SetDamageWeapon(stat->defaultHitValue);
  }
  return fighter;
}

void Spawner::SaveAttackFormation(const std::string& card, const std::string& pos) {
  attack_formation::Store(engine(), card, pos);
  Log::Info("Bertahan save attack SaveAttackFormation");
}

std::optional<std::string> Spawner::GetAttackFormation(const std::string& card) const {
  return attack_formation::Stored(engine(), card);
}

// Shows 1 to 10, one second apart after a first second of waiting. The loop ends as soon as 10 is
// shown, so the fight opens about 10 seconds after the spawn.
Routine Spawner::CounterTick() {
  int i = 1;
  co_await WaitForSeconds{1};
  for (;;) {
    // Without a sound player the countdown goes on without its tick.
    if (AudioPlayer* sound = AudioPlayer::instance(engine()).get()) sound->PlayTicker();
    if (Text* counter = Counter.get()) counter->text = std::to_string(i);
    ++i;
    if (i > 10) break;
    co_await WaitForSeconds{1};
  }
  // The formation is stored under each attacker's squad slot, the index the next battle reads it with.
  for (std::size_t n = 0; n < listPenyerang->size(); ++n) {
    GameObject* o = (*listPenyerang)[n].get();
    // A fighter already gone saves nothing, and the place stored for its slot earlier remains.
    if (!o || o->destroyRequested()) continue;
    // With only slots 0, 2 and 5 filled, the second attacker in the list is saved under "2", not
    // "1".
    SaveAttackFormation(std::to_string(attackerSlots_[n]), attack_formation::Encode(o->transform().position()));
    if (auto* drag = o->GetComponent<MoveObjects>()) engine().Destroy(*drag);
  }
  if (GameObject* wall = wallBlocker.get()) wall->SetActive(false);
  if (GameObject* panel = CounterPanel.get()) panel->SetActive(false);
  // Measured from the spawn like the death times; ResultDetails subtracts it to get the fight's
  // length.
  outcome_.fightStart = sinceSpawn();
  if (AudioPlayer* sound = AudioPlayer::instance(engine()).get()) sound->Playserang();
  co_await WaitForSeconds{2};
  if (AudioPlayer* sound = AudioPlayer::instance(engine()).get()) sound->Playmajuin();
  // The camera gets its start two seconds after the wall is lowered.
  if (CameraControl* camera = CameraControl::instance(engine()).get()) camera->GameStart = true;
}

void Spawner::PenyerangMati() {
  ++penyerangDie;
  // Lost once every spawned attacker has died, the player-controlled one included.
  const int attackers = static_cast<int>(listPenyerang->size());
  // The logged Penyerang count leaves out the player-controlled attacker: with it and five others
  // the line ends in 5, while defeat takes 6 deaths.
  const std::string line =
      "penyerangDie " + std::to_string(penyerangDie) + " Penyerang.Count " + std::to_string(Penyerang.size());
  if (penyerangDie < attackers) {
    Log::Info(line);
    return;
  }
  FinishBattle(Outcome::Lost, line);
}

// Bertahan holds every spawned defender, so here the logged count is also the one that decides.
void Spawner::BertahanMati() {
  ++bertahanDie;
  const std::string line =
      "bertahanDie " + std::to_string(bertahanDie) + " Bertahan.Count  " + std::to_string(Bertahan.size());
  if (bertahanDie < static_cast<int>(Bertahan.size())) {
    Log::Info(line);
    return;
  }
  FinishBattle(Outcome::Won, line);
}

void Spawner::Enlist(GameObject& fighter, int slot, int character, bool playerControlled) {
  roster_.push_back({Ref<GameObject>(&fighter), slot, character, playerControlled});
  // Every blow is looked at, so that a truck's knock onto the deadly ground is put down to the truck.
  if (auto* health = fighter.GetComponentInParent<melee::HealthController>()) {
    const GameObject* me = &fighter;
    health->onReceiveDamage.AddListener(
        gameObject(), [this, me](const melee::Damage& blow) { causes_.Hit(*me, blow, engine().time().time()); });
  }
}

// Attackers are named by slot and defenders by character id, so two defenders of the same
// character share a name. MeAsTarget compares object names, so a change here reaches its
// decisions.
std::string Spawner::FighterName(Team side, int slot, int character) {
  return side == Team::Bertahan ? "bertahan_idchar_" + std::to_string(character) : "penyerang_" + keys::Card(slot);
}

// Null when no player-controlled fighter was enlisted or its object is gone.
GameObject* Spawner::playerFighter() const {
  for (const auto& e : roster_)
    if (e.playerControlled) return e.object.get();
  return nullptr;
}

// Adding half a step rounds to the nearest: with steps of 20000 microseconds, 50000 elapsed gives
// 60000 / 20000 = 3, and 49999 gives 2. Before the spawn, or without a positive step, the answer
// is 0.
std::int64_t Spawner::stepsSinceSpawn() const {
  const Micros step = engine().time().fixedStepMicros();
  return spawnMicros_ < 0 || step <= 0 ? 0 : (engine().time().scaledMicros() - spawnMicros_ + step / 2) / step;
}

double Spawner::sinceSpawn() const {
  return spawnMicros_ < 0 ? 0.0 : ToSeconds(engine().time().scaledMicros() - spawnMicros_);
}

// Records and announces the death before counting it, so that when the last one ends the battle,
// onDecided already receives it in the outcome.
void Spawner::OnFighterDied(FighterBase& fighter, const melee::Damage& blow) {
  GameObject& me = fighter.gameObject();
  FighterDeath death;
  death.side = fighter.team;
  // A fighter missing from the roster keeps the default slot and character, but its death still
  // counts for its side.
  for (const auto& e : roster_)
    if (e.object.get() == &me) {
      death.slot = e.slot;
      death.character = e.character;
      death.playerControlled = e.playerControlled;
    }
  death.cause = causes_.Classify(me, blow, engine().time().time());
  death.seconds = sinceSpawn();
  death.step = stepsSinceSpawn();
  outcome_.deaths.push_back(death);
  onDeath.Invoke(outcome_.deaths.back());
  if (death.side == Team::Bertahan)
    BertahanMati();
  else
    PenyerangMati();
}

void Spawner::FinishBattle(Outcome outcome, const std::string& countLine) {
  const bool won = outcome == Outcome::Won;
  // Only the first decision is recorded and announced. If the winners' last fighter also dies
  // later, this method runs again, but the outcome and its time stay.
  if (!outcome_.outcome) {
    outcome_.outcome = outcome;
    outcome_.seconds = sinceSpawn();
    onDecided.Invoke(outcome_);
  }
  if (won) Log::Info("penyerang menang real ");
  // The winners celebrate; a fighter that is gone cannot. The player-controlled attacker is in neither list.
  for (auto& f : won ? Penyerang : Bertahan)
    if (CharacterProperty* fighter = f.get()) fighter->PlayWinAnimation();
  if (AudioPlayer* sound = AudioPlayer::instance(engine()).get()) won ? sound->Playsorak() : sound->PlaysorakKalah();
  // After a defeat the scene's ad controller prepares the rewarded interstitial of the lose panel.
  if (!won)
    if (GoogleAdMobController* ads = adsInMorvane.get()) ads->StartInitGoogleAds();
  // The panel and the report wait two seconds, leaving the celebration on screen. The outcome is
  // captured by value for the delayed call.
  Invoke([this, outcome] { ShowResultFrame(outcome); }, 2.0, won ? "ShowWinFrame" : "ShowLoseFrame");
  Log::Info(won ? "penyerang hasil menang " : "penyerang hasil kalah");
  Log::Info(countLine);
}

void Spawner::ShowWinFrame() { ShowResultFrame(Outcome::Won); }
void Spawner::ShowLoseFrame() { ShowResultFrame(Outcome::Lost); }

void Spawner::ShowResultFrame(Outcome outcome) {
  // Lets one result through per battle. After a win followed by a late defeat, the win's delayed
  // call comes first and the other stops here, so nothing is reported twice.
  if (AttackDone) return;
  const bool won = outcome == Outcome::Won;
  Log::Info(won ? "ShowWinFrame Die" : "ShowLoseFrame Die");
  if (GameObject* frame = (won ? WinFrame : LoseFrame).get()) frame->SetActive(true);
  AttackDone = true;
  shownResult_ = static_cast<int>(outcome);
  StartCoroutine(_SubmitResult(static_cast<int>(outcome)));
}

Routine Spawner::_SubmitResult(int result) {
  // Stays empty outside school mode, so the report carries no school id.
  std::optional<int> school;
  if (GameManager* gm = GameManager::instance(engine()).get(); gm && gm->GetGameMode() == keys::kModeSchool)
    school = _schoold_id;
  Log::Info("_SubmitResult " + std::to_string(penyerang_id) + " " + std::to_string(bertahan_id) + " " +
            std::to_string(result));
  // Kept on this device before it is sent, so that a result the server does not answer is not lost.
  ResultReport report;
  co_await outbox::Deliver(engine(), outbox::Put(engine(), {0, penyerang_id, bertahan_id, result, school}), report);
  resultAccepted_ = report.mirrored;
  if (GameManager* gm = GameManager::instance(engine()).get()) gm->TellResult(report);
  // Set last: ResultDetails takes a result that is sent but not accepted as one to look for in the
  // outbox, so resultAccepted_ has to be final by then.
  resultSent_ = true;
}

void Spawner::BackToMenu() { engine().LoadScene(0); }

void Spawner::Forfeit() {
  // Leaving counts only between the spawn and the decision, the countdown included.
  if (outcome_.decided() || AttackDone || !spawned_) return;
  Log::Info("penyerang leaves the battle");
  // Set before FinishBattle, which hands the outcome to onDecided. From there a forfeit takes the
  // same path as a defeat, delayed panel and report included.
  outcome_.forfeited = true;
  FinishBattle(Outcome::Lost, "penyerangDie " + std::to_string(penyerangDie) + " (left the battle)");
}

void Spawner::ShowWayBack() {
  if (GameObject* panel = BackPanel.get()) panel->SetActive(true);
}

}  // namespace brawl
