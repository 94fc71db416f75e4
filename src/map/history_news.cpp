// The lost defence told once at start.
#include "map/history_news.h"

#include <cstdlib>
#include <vector>

#include "account/pref_keys.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/store/player_prefs.h"

namespace brawl {

// For example, school "Sekolah 3" and -25 coins end in "−25 coins"; 0 coins gets no sign, and an
// absent amount gives "and lost" instead of a number.
std::string DefenceNews::Message(const std::string& attacker, const std::string& school, std::optional<int> coins) {
  std::string text = school.empty() ? "Your squad" : "Your school " + school;
  text += " was attacked by " + attacker;
  if (!coins) return text + " and lost";
  // U+2212 MINUS SIGN before what was taken.
  const std::string sign = *coins < 0 ? "\u2212" : (*coins > 0 ? "+" : "");
  // The absolute value drops the minus that to_string would write, since the sign is already in
  // `sign`.
  return text + ", " + sign + std::to_string(std::abs(*coins)) + " coins";
}

// Runs each frame until decided_ is set, and returns early while the menu is hidden or the lists
// are still loading. Once decided_ is set this component never looks again, even if nothing was
// told.
void DefenceNews::Update() {
  if (decided_) return;
  const CanvasGroup* m = menu.get();
  if (!m || !m->IsVisible()) return;
  HistoryLoader* l = loader.get();
  if (!l) {
    decided_ = true;
    return;
  }
  // Both requests must have ended, because an absent replay list is what sends the search to the
  // history; looking sooner would mistake a slow list for a missing one.
  if (!l->finished() || !l->replaysFinished()) return;
  decided_ = true;
  PlayerPrefs prefs(engine());
  const int me = prefs.GetInt(keys::kPlayerId, 0);
  if (me <= 0) return;
  const int last = prefs.GetInt(keys::kDefenceTold, 0);
  // The newest lost defence not told yet: from the replay list, which knows the coins and the school, or else
  // from the history.
  std::optional<History> battle;
  int replay = 0, school = 0;
  std::optional<int> coins;
  if (l->replays) {
    for (const ReplayEntry& r : *l->replays) {
      // Compared by history id, not replay id, so the stored mark means the same whichever list is
      // used. With the mark at 40 and losses 41 and 43, battle 43 is told and stored, and 41 is
      // then passed over for good.
      if (r.bertahan_id != me || r.result != 1 || r.penyerang_id == me || r.history_id <= last) continue;
      if (battle && battle->id >= r.history_id) continue;
      battle =
          History{r.history_id, r.penyerang_id, r.bertahan_id, r.result, r.date, r.penyerang_name, r.bertahan_name};
      replay = r.id;
      school = r.school_id;
      coins = r.coins;
    }
  } else {
    for (const History& h : l->historyList) {
      if (h.bertahan_id != me || h.result != 1 || h.penyerang_id == me || h.penyerang_id <= 0 || h.id <= last) continue;
      if (!battle || h.id > battle->id) battle = h;
    }
  }
  if (!battle) return;
  // Remembered before it shows: a start that ends while it is on screen does not tell it again.
  prefs.SetInt(keys::kDefenceTold, battle->id);
  StartCoroutine(_Tell(*battle, replay, school, coins));
}

// The arguments are copies because the routine can wait on the server after Update has returned
// and its locals are gone.
Routine DefenceNews::_Tell(History battle, int replayId, int schoolId, std::optional<int> coins) {
  std::string school;
  if (schoolId > 0) {
    auto schools = co_await ServerCall<std::vector<School>>(*this, ServerApi::GetSchools(engine()),
                                                            CallLine::Info("defence message: {url} {error}"))
                       .QuietOnHttpError();
    if (schools)
      for (const School& s : *schools)
        if (s.id == schoolId) {
          school = s.name;
          break;
        }
    // With no name to show, because the call failed or the id is not in the list, school 3 is
    // written as "#3", so the message still says a school was attacked.
    if (school.empty()) school = "#" + std::to_string(schoolId);
  }
  // Set only after the wait for the school's name, so Watch and Revenge refuse until the message
  // is ready to show.
  told_ = battle;
  replayId_ = replayId;
  if (Text* t = messageText.get()) t->text = Message(battle.penyerang_name, school, coins);
  if (GameObject* w = watchButton.get()) w->SetActive(replayId > 0);
  if (GameObject* p = panel.get()) p->SetActive(true);
  engine().log().Info("told the lost defence of battle " + std::to_string(battle.id));
}

void DefenceNews::Watch() {
  // A second press during a fetch is ignored, which keeps two routines from writing watchState_ at
  // once; after a failure the player can press again.
  if (!told_ || replayId_ <= 0 || watchState_ == WatchState::Fetching) return;
  // No local file is given, so a failed server fetch ends in Failed. The routine belongs to this
  // component and so does the state it writes.
  StartCoroutine(FetchAndWatch(engine(), replayId_, "", watchState_));
}

RevengeStart DefenceNews::Revenge() {
  if (!told_) return RevengeStart::NoAttacker;
  return StartRevenge(engine(), told_->penyerang_id, told_->penyerang_name);
}

void DefenceNews::Close() {
  if (GameObject* p = panel.get()) p->SetActive(false);
}

}  // namespace brawl
