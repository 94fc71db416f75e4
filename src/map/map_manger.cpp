// The school map: the school list, the markers that wait for it, the information panel and the attack.
#include "map/map_manger.h"

#include <set>
#include <string>
#include <utility>

#include "account/game_manager.h"
#include "account/offline.h"
#include "account/pref_keys.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
#include "map/squad_check.h"
#include "platform/core/game_object.h"
#include "platform/store/player_prefs.h"
#include "protocol/stakes.h"

namespace brawl {

namespace {
constexpr int kMenuSceneIndex = 0;
constexpr int kBattleSceneIndex = 1;
}  // namespace

// The instance is registered before the fetch begins, as the markers find the map and its
// DB_LOADED flag through it.
void MapManger::Awake() {
  instance(engine()) = self<MapManger>();
  StartCoroutine(_getSchoolsFromDB());
}

// Ends in one of three ways: the list is stored and the markers are filled in; an unreachable or
// failing server (status 0, or 500 and up) schedules another try; any other failure, such as a
// 404, ends the routine with DB_LOADED still false.
Routine MapManger::_getSchoolsFromDB() {
  CallFailure failure;
  auto list = co_await ServerCall<std::vector<School>>(*this, ServerApi::GetSchools(engine()),
                                                       CallLine::Info("_getFromDB network error {url}"))
                  .Received(CallLine::Info("{body}"))
                  .FailureInto(failure);
  if (!list) {
    // No answer, or a server in trouble: the map says so and asks again; an empty map is never shown as
    // if nobody owned a school.
    if (!failure.empty() && (failure.status == 0 || failure.status >= 500)) {
      // exchange returns the old value, so the offline notice goes up on the first failure only,
      // while every such failure schedules the next try.
      if (!std::exchange(offline_, true)) ShowOffline(engine(), kWhat);
      Invoke([this] { Retry(); }, kOfflineRetrySeconds, "Retry");
    }
    co_return;
  }
  // Cleared only if an earlier try had put the notice up.
  if (std::exchange(offline_, false)) ClearOffline(engine(), kWhat);
  // The list is in place before the flag: a marker that sees the flag finds the list.
  schools = std::move(*list);
  DB_LOADED = true;
  AddMissingMarkers();
}

void MapManger::Retry() { StartCoroutine(_getSchoolsFromDB()); }

// Needs the loaded list, so it runs after `schools` is stored. The ids already in the scene seed
// the set, and each school added joins it, so an id listed twice by the server still gets a single
// marker.
void MapManger::AddMissingMarkers() {
  if (!extraMarker || !schools) return;
  std::set<int> shown;
  for (auto* marker : engine().FindObjectsOfType<SchoolObject>()) shown.insert(marker->school_id);
  glm::vec3 at = extraMarkerOrigin;
  for (const School& s : *schools) {
    if (!shown.insert(s.id).second) continue;
    GameObject* copy = engine().Instantiate(extraMarker, at);
    // Moved on before the copy is checked, so a copy that could not be made leaves a gap in the
    // row. With the default origin and step, the first three places are at x = 0, 4 and 8.
    at += extraMarkerStep;
    if (!copy) continue;
    // The id must be on the marker before its _load looks the school up; that routine begins in
    // Start, which waits for the next frame.
    if (auto* marker = copy->GetComponent<SchoolObject>()) marker->school_id = s.id;
  }
}

// Returns a copy of the first match, or nullopt both for an unknown id and while the list has not
// loaded.
std::optional<School> MapManger::GetSchoolById(int id) {
  engine().log().Info("GetSchoolById " + std::to_string(id));
  if (schools)
    for (const School& s : *schools)
      if (s.id == id) return s;
  return std::nullopt;
}

// A player who owns several schools gets the first of them in list order.
std::optional<School> MapManger::GetSchoolByPlayerId(int player_id) const {
  if (schools)
    for (const School& s : *schools)
      if (s.player_id == player_id) return s;
  return std::nullopt;
}

// Opens the panel and also records the target: the school, its owner's id and the owner's name go
// to the preferences here. AttackTheSchool stores no opponent itself, so it relies on this having
// run first.
void MapManger::ShowSchoolInfo(int school_id, int player_id) {
  auto school = GetSchoolById(school_id);
  if (school) {
    if (SchoolInfoGUI_name) SchoolInfoGUI_name->text = school->name;
    if (SchoolInfoGUI_owner) SchoolInfoGUI_owner->text = school->player_name;
  }
  if (SchoolInfoGUI) SchoolInfoGUI->SetActive(true);
  if (SchoolInfoGUI_stakes) SchoolInfoGUI_stakes->text = StakesLine();
  // The defenders of this school, asked for afresh each time the panel opens.
  defenders.reset();
  // With `defenders` just cleared, this hides the portraits and shows the loading line, so the
  // previous school's squad is not seen under the new name.
  ShowDefenders();
  // The number is raised before the call, which makes every earlier request stale at once.
  StartCoroutine(_getDefenders(player_id, ++defendersAsked_));
  last_selected_school = school_id;
  PlayerPrefs(engine()).SetInt(keys::kLastSelectedSchool, school_id);
  PlayerPrefs(engine()).SetInt(keys::kLastSelectedSchoolPlayerId, player_id);
  PlayerPrefs(engine()).SetString(keys::kLastOpponentName, school ? school->player_name : std::string());
  if (auto* gm = GameManager::instance(engine()).get()) gm->SetGameMode(keys::kModeSchool);
}

std::string MapManger::StakesLine() {
  return "Win: +" + std::to_string(protocol::stakes::kWinReward) + " coins and the school is yours\nLoss: up to -" +
         std::to_string(protocol::stakes::kAttackCost) + " coins";
}

// `ask` is this request's number. If school A is opened as 1 and school B as 2, A's late answer
// finds 1 against 2 and is dropped, so it cannot put A's squad on B's panel.
Routine MapManger::_getDefenders(int player_id, int ask) {
  auto record = co_await ServerCall<CardsBertahan>(*this, ServerApi::GetMusuhData(engine(), player_id),
                                                   CallLine::Info("getmusuhdata network error {url}"));
  if (ask != defendersAsked_) co_return;  // another school was opened meanwhile
  if (record) defenders = record->cards;
  // Only the note is written on failure. ShowDefenders would see `defenders` still absent and put
  // the loading line back.
  if (!record && SchoolInfoGUI_defendersNote) SchoolInfoGUI_defendersNote->text = kDefendersUnknown;
  if (record) ShowDefenders();
}

// Draws from `defenders` alone: absent means still loading, with portraits hidden; present with
// every drawn slot at 0 means nobody stands guard; otherwise the squad is shown, an empty slot
// using the picture "card0".
void MapManger::ShowDefenders() {
  bool anyone = false;
  for (std::size_t slot = 0; slot < SchoolInfoGUI_defenders.size(); ++slot) {
    Image* picture = SchoolInfoGUI_defenders[slot].get();
    if (!picture) continue;
    const int character = defenders ? CardSlot(*defenders, static_cast<int>(slot)) : 0;
    anyone = anyone || character != 0;
    picture->SetSprite("CharIcon/card" + std::to_string(character));
    picture->gameObject().SetActive(defenders.has_value());
  }
  if (SchoolInfoGUI_defendersNote)
    SchoolInfoGUI_defendersNote->text = !defenders ? kDefendersLoading : anyone ? "Defenders" : kDefendersNone;
}

// Coins and squad are checked before the mode is set, so a refusal leaves the player on the map
// with only a message.
void MapManger::AttackTheSchool() {
  GameManager* gm = GameManager::instance(engine()).get();
  if (!Check(engine().log(), gm != nullptr, "AttackTheSchool: no game manager")) return;
  if (gm->GetCurrentPlayerCoin() < kAttackMinimumCoin) {
    gm->DisplayMessage("Not enough coin");
    return;
  }
  // Nobody to send: said here, where the player can still go and fill the squad.
  if (SquadIsEmpty(engine())) {
    gm->DisplayMessage(kEmptySquadMapMessage);
    return;
  }
  gm->SetGameMode(keys::kModeSchool);
  engine().LoadScene(kBattleSceneIndex);
}

void MapManger::HideSchoolInfo() {
  if (SchoolInfoGUI) SchoolInfoGUI->SetActive(false);
}

void MapManger::BackToMenu() { engine().LoadScene(kMenuSceneIndex); }

void SchoolObject::Start() { StartCoroutine(_load()); }

Routine SchoolObject::_load() {
  // A missing manager counts as not loaded, so it does not matter whether the marker or the map
  // wakes first. The check repeats once a second for as long as the list is missing.
  auto loaded = [this] {
    MapManger* map = MapManger::instance(engine()).get();
    return map && map->DB_LOADED;
  };
  while (!loaded()) co_await WaitForSeconds{1};
  // The instance can be used without a test here: loaded() has just found it, and there is no wait
  // in between.
  school = MapManger::instance(engine())->GetSchoolById(school_id);
  if (!school) {
    engine().log().Info("SCHOOL NULL");
    // `school` stays empty, and OnMouseDown ignores a marker without one.
    co_return;
  }
  if (school_name) school_name->text = school->name;
  if (owner) owner->text = school->player_name;
}

// The player's own school gives a message instead of the panel, so it cannot be chosen for attack
// here. The owner is the one copied when the marker loaded.
void SchoolObject::OnMouseDown() {
  if (!school) return;
  GameManager* gm = GameManager::instance(engine()).get();
  MapManger* map = MapManger::instance(engine()).get();
  if (!gm || !map) return;
  if (gm->getPlayerId() == school->player_id) {
    gm->DisplayMessage("The Area is yours \r\n sudah kamu kuasai");
    return;
  }
  engine().log().Info("OnMouseDown " + std::to_string(school_id) + " player_id " + std::to_string(school->player_id));
  map->ShowSchoolInfo(school_id, school->player_id);
}

}  // namespace brawl
