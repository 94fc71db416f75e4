// Battle setup, countdown, outcome and result report.
#include "battle/spawner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "account/server_api.h"
#include "battle/audio_player.h"
#include "battle/camera_control.h"
#include "battle/cards_bertahan_ops.h"
#include "battle/character_property.h"
#include "battle/player_property.h"
#include "collection/character_database.h"
#include "formation/game_helper.h"
#include "formation/move_objects.h"
#include "platform/core/engine.h"
#include "platform/log/log.h"
#include "platform/net/json_mapper.h"
#include "platform/net/web_request.h"
#include "platform/store/player_prefs.h"
#include "platform/ui/widgets.h"

namespace brawl {
namespace {

constexpr const char* kPosAttackCard = "pos_attack_card_";

// A stored attack formation "x:y:z"; false unless it holds exactly three numbers.
bool DecodeFormation(const std::string& text, glm::vec3& out) {
  float v[3];
  std::string::size_type start = 0;
  for (int i = 0; i < 3; ++i) {
    auto at = text.find(':', start);
    if ((i < 2) != (at != std::string::npos)) return false;
    if (!ParseFloat(text.substr(start, at == std::string::npos ? std::string::npos : at - start), v[i])) return false;
    start = at + 1;
  }
  out = {v[0], v[1], v[2]};
  return true;
}

std::optional<CharacterStatus> PlayerUpgrade(Engine& engine, int characterId) {
  return CharacterDatabase::instance(engine)->GetCharacterAddtionalStat(characterId);
}

}  // namespace

void Spawner::Awake() {
  if (!instance(engine())) instance(engine()) = self<Spawner>();
  if (GameManager* gm = GameManager::instance(engine()).get()) {
    penyerang_id = gm->getPlayerId();
    if (gm->GetGameMode() == keys::kModeSchool) bertahan_id = PlayerPrefs(engine()).GetInt(keys::kLastSelectedSchoolPlayerId);
  } else {
    penyerang_id = 100;
    bertahan_id = 100;
  }
}

void Spawner::Start() { StartCoroutine(_GetBertahan()); }

Routine Spawner::_GetBertahan() {
  int opponent = 100;
  if (GameManager* gm = GameManager::instance(engine()).get()) {
    opponent = PlayerPrefs(engine()).GetInt(keys::kLastSelectedSchoolPlayerId);
    if (gm->GetGameMode() == keys::kModeSchool) _schoold_id = PlayerPrefs(engine()).GetInt(keys::kLastSelectedSchool);
  }
  Log::Info("Attack player_id " + std::to_string(opponent));
  auto request = ServerApi::GetMusuhData(engine(), opponent);
  co_await request->Send(engine());
  std::optional<CardsBertahan> record;
  if (!ServerApi::Failed(*request)) record = TryFromJson<CardsBertahan>(request->text());
  if (!record) {
    Log::Info("_getFromDB network error " + request->url());
    ShowWayBack();
    co_return;
  }
  cardBertahan = std::move(*record);
  InitCharacterStatus(cardBertahan);
  StartSpawn();
}

void Spawner::StartSpawn() {
  bool playerSpawned = false;
  for (int i = 0; i < 6; ++i) {
    // Attacker of slot i.
    const std::string key = keys::Card(i);
    const int v = PlayerPrefs(engine()).HasKey(key) ? PlayerPrefs(engine()).GetInt(key) : 0;
    if (v != 0) {
      glm::vec3 at = GameHelper::getPositionCardInGame(engine(), i);
      if (auto stored = GetAttackFormation(std::to_string(i))) {
        glm::vec3 s;
        if (DecodeFormation(*stored, s)) {
          Log::Info("bertahan use existing position");
          // A stored place never brings an attacker nearer the defenders than z = -23.36.
          at = {std::clamp(s.x, -10.0f, 11.0f), s.y > 5.0f ? s.y : 6.0f,
                static_cast<double>(s.z) > -23.36 ? -25.0f : s.z};
        }
      }
      Log::Info(std::to_string(i) + " spawn penyerang Card" + std::to_string(v));
      if (v == 4 && !playerSpawned) {
        playerSpawned = SpawnAttacker(i, v, at, true) != nullptr;
      } else if (auto* fighter = static_cast<CharacterProperty*>(SpawnAttacker(i, v, at, false))) {
        Penyerang.push_back(Ref<CharacterProperty>(fighter));
        fighter->SetBecomePenyerang();
      }
    }

    // Defender of slot i, at the opponent's stored place for the same slot.
    const int c = GetCharIdFromCard(cardBertahan, i);
    if (c == 0) continue;
    const glm::vec3 place = GetPosisiBertahanInGame(cardBertahan, i);
    Log::Info("spawn bertahan " + std::to_string(c));
    GameObject* o = engine().Instantiate("Character/Card" + std::to_string(c), place,
                                         glm::angleAxis(std::numbers::pi_v<float>, glm::vec3(0, 1, 0)));
    CharacterProperty* fighter = o ? o->GetComponent<CharacterProperty>() : nullptr;
    if (!fighter) {
      if (o) engine().Destroy(*o);
      continue;
    }
    o->SetName("bertahan_idchar_" + std::to_string(c));
    Bertahan.push_back(Ref<CharacterProperty>(fighter));
    fighter->SetBecomeBertahan();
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
  spawned_ = true;
  StartCoroutine(CounterTick());
  if (Bertahan.empty() || listPenyerang->empty()) ShowWayBack();
}

FighterBase* Spawner::SpawnAttacker(int slot, int card, const glm::vec3& at, bool player) {
  GameObject* o = engine().Instantiate(player ? "Character/PlayerController" : "Character/Card" + std::to_string(card), at);
  FighterBase* fighter = nullptr;
  if (o) fighter = player ? static_cast<FighterBase*>(o->GetComponent<PlayerProperty>()) : o->GetComponent<CharacterProperty>();
  if (!fighter) {
    if (o) engine().Destroy(*o);
    return nullptr;
  }
  o->SetName("penyerang_" + keys::Card(slot));
  o->AddComponent<MoveObjects>();
  listPenyerang->push_back(Ref<GameObject>(o));
  attackerSlots_.push_back(slot);
  try {
    if (auto stat = PlayerUpgrade(engine(), card)) {
      Log::Info("penyerang weapon" + std::to_string(card) + " add value " + std::to_string(stat->defaultHitValue));
      fighter->SetDamageWeapon(stat->defaultHitValue);
    }
  } catch (const std::exception&) {
    // No catalog or no stats: the template's weapon damage stays.
    if (player) Log::Info("gagaglaaaaa");
  }
  return fighter;
}

void Spawner::SaveAttackFormation(const std::string& card, const std::string& pos) {
  PlayerPrefs(engine()).SetString(kPosAttackCard + card, pos);
  Log::Info("Bertahan save attack SaveAttackFormation");
}

std::optional<std::string> Spawner::GetAttackFormation(const std::string& card) const {
  const std::string key = kPosAttackCard + card;
  if (!PlayerPrefs(engine()).HasKey(key)) return std::nullopt;
  return PlayerPrefs(engine()).GetString(key);
}

Routine Spawner::CounterTick() {
  int i = 1;
  co_await WaitForSeconds{1};
  for (;;) {
    try {
      AudioPlayer::instance(engine())->PlayTicker();
    } catch (const std::exception&) {
      // The countdown goes on without its tick.
    }
    if (Text* counter = Counter.get()) counter->text = std::to_string(i);
    ++i;
    if (i > 10) break;
    co_await WaitForSeconds{1};
  }
  // The formation is stored under each attacker's squad slot, the index the next battle reads it with.
  for (std::size_t n = 0; n < listPenyerang->size(); ++n) {
    GameObject* o = (*listPenyerang)[n].get();
    if (!o || o->destroyRequested()) continue;
    const glm::vec3 p = o->transform().position();
    SaveAttackFormation(std::to_string(attackerSlots_[n]), FloatText(p.x) + ":" + FloatText(p.y) + ":" + FloatText(p.z));
    if (auto* drag = o->GetComponent<MoveObjects>()) engine().Destroy(*drag);
  }
  if (GameObject* wall = wallBlocker.get()) wall->SetActive(false);
  if (GameObject* panel = CounterPanel.get()) panel->SetActive(false);
  if (AudioPlayer* sound = AudioPlayer::instance(engine()).get()) sound->Playserang();
  co_await WaitForSeconds{2};
  if (AudioPlayer* sound = AudioPlayer::instance(engine()).get()) sound->Playmajuin();
  if (CameraControl* camera = CameraControl::instance(engine()).get()) camera->GameStart = true;
}

void Spawner::PenyerangMati() {
  ++penyerangDie;
  // Lost once every spawned attacker has died, the player-controlled one included.
  const int attackers = static_cast<int>(listPenyerang->size());
  if (penyerangDie < attackers) {
    Log::Info("penyerangDie " + std::to_string(penyerangDie) + " Penyerang.Count " + std::to_string(Penyerang.size()));
    return;
  }
  for (auto& f : Bertahan) {
    try {
      f->PlayWinAnimation();
    } catch (const std::exception&) {
      // One fighter that cannot celebrate does not stop the others.
    }
  }
  if (AudioPlayer* sound = AudioPlayer::instance(engine()).get()) sound->PlaysorakKalah();
  Log::Info("penyerang hasil kalah");
  Log::Info("penyerangDie " + std::to_string(penyerangDie) + " Penyerang.Count " + std::to_string(Penyerang.size()));
  // The rewarded-ad controller joins the scene with the rewards; until then there is nothing to prepare.
  Invoke([this] { ShowLoseFrame(); }, 2.0, "ShowLoseFrame");
}

void Spawner::BertahanMati() {
  ++bertahanDie;
  const std::string line =
      "bertahanDie " + std::to_string(bertahanDie) + " Bertahan.Count  " + std::to_string(Bertahan.size());
  if (bertahanDie < static_cast<int>(Bertahan.size())) {
    Log::Info(line);
    return;
  }
  Log::Info("penyerang menang real ");
  for (auto& f : Penyerang) {
    try {
      f->PlayWinAnimation();
    } catch (const std::exception&) {
      // As above.
    }
  }
  if (AudioPlayer* sound = AudioPlayer::instance(engine()).get()) sound->Playsorak();
  Invoke([this] { ShowWinFrame(); }, 2.0, "ShowWinFrame");
  Log::Info("penyerang hasil menang ");
  Log::Info(line);
}

void Spawner::ShowWinFrame() {
  if (AttackDone) return;
  Log::Info("ShowWinFrame Die");
  if (GameObject* frame = WinFrame.get()) frame->SetActive(true);
  AttackDone = true;
  shownResult_ = 1;
  StartCoroutine(_SubmitResult(1));
}

void Spawner::ShowLoseFrame() {
  if (AttackDone) return;
  Log::Info("ShowLoseFrame Die");
  if (GameObject* frame = LoseFrame.get()) frame->SetActive(true);
  AttackDone = true;
  shownResult_ = 0;
  StartCoroutine(_SubmitResult(0));
}

Routine Spawner::_SubmitResult(int result) {
  std::optional<int> school;
  if (GameManager* gm = GameManager::instance(engine()).get(); gm && gm->GetGameMode() == keys::kModeSchool) school = _schoold_id;
  Log::Info("_SubmitResult " + std::to_string(penyerang_id) + " " + std::to_string(bertahan_id) + " " +
            std::to_string(result));
  auto request = ServerApi::SendResult(engine(), penyerang_id, bertahan_id, result, school);
  co_await request->Send(engine());
  if (ServerApi::Failed(*request)) {
    Log::Info("_getFromDB network error " + request->url());
    PlayerPrefs(engine()).SetInt(keys::kNeedRefresh, 1);
  } else if (auto player = TryFromJson<Player>(request->text())) {
    if (player->id > 0) {
      PlayerPrefs(engine()).SetInt(keys::kPlayerCoin, player->coin);
      PlayerPrefs(engine()).SetInt(keys::kPlayerId, player->id);
      PlayerPrefs(engine()).SetString(keys::kPlayerName, player->name);
      resultAccepted_ = true;
    }
  } else {
    // An answer that is no player record cannot be mirrored; the coin display fetches the balance again.
    PlayerPrefs(engine()).SetInt(keys::kNeedRefresh, 1);
  }
  resultSent_ = true;
}

void Spawner::BackToMenu() { engine().LoadScene(0); }

void Spawner::ShowWayBack() {
  if (GameObject* panel = BackPanel.get()) panel->SetActive(true);
}

}  // namespace brawl
