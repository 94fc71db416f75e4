// Watch and revenge of a past battle.
#include "map/history_actions.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "battle/replay_watch.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
#include "map/map_manger.h"
#include "map/squad_check.h"
#include "platform/core/engine.h"
#include "platform/store/player_prefs.h"

namespace brawl {
namespace {
constexpr int kBattleSceneIndex = 1;
}  // namespace

// The refusals come first and each returns before anything is stored, so a refused revenge leaves
// the game mode, the preferences and the scene as they were.
RevengeStart StartRevenge(Engine& engine, int attackerId, const std::string& attackerName) {
  GameManager* gm = GameManager::instance(engine).get();
  if (!Check(engine.log(), gm != nullptr, "Revenge: no game manager")) return RevengeStart::NoGameManager;
  if (attackerId <= 0 || attackerId == gm->getPlayerId()) return RevengeStart::NoAttacker;
  // The minimum itself is enough: with kAttackMinimumCoin at 50, a player holding 49 is refused
  // and one holding 50 goes on.
  if (gm->GetCurrentPlayerCoin() < kAttackMinimumCoin) {
    gm->DisplayMessage("Not enough coin");
    return RevengeStart::NotEnoughCoin;
  }
  if (SquadIsEmpty(engine)) {
    gm->DisplayMessage(kEmptySquadMessage);
    return RevengeStart::EmptySquad;
  }
  engine.log().Info("revenge on player " + std::to_string(attackerId));
  gm->SetGameMode(keys::kModeRandom);
  PlayerPrefs prefs(engine);
  prefs.SetInt(keys::kLastSelectedSchoolPlayerId, attackerId);
  prefs.SetString(keys::kLastOpponentName, attackerName);
  engine.LoadScene(kBattleSceneIndex);
  return RevengeStart::Started;
}

void WatchReplay(Engine& engine, protocol::Replay replay) {
  engine.Service<battle::ReplayWatchRequest>().replay = std::move(replay);
}

std::optional<protocol::Replay> ReadLocalReplay(const std::string& file, std::string& why) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = "no replay file " + file;
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return protocol::ReadReplay(text.str(), why);
}

// `state` is a reference written after the wait, so the caller's variable must outlive the
// routine; `localFile` is taken by value so that the coroutine keeps its own copy across the wait.
Routine FetchAndWatch(Engine& engine, int replayId, std::string localFile, WatchState& state) {
  state = WatchState::Fetching;
  if (replayId > 0) {
    auto replay = co_await ServerCall<protocol::Replay>(engine, ServerApi::GetReplay(engine, replayId),
                                                        CallLine::Info("replay fetch failed: {url} {error}"));
    if (replay) {
      WatchReplay(engine, std::move(*replay));
      state = WatchState::Watching;
      co_return;
    }
  }
  // Reached when no server replay was asked for or its fetch failed. With no file named either,
  // the routine goes straight to Failed and the message.
  std::string why;
  if (!localFile.empty()) {
    if (auto replay = ReadLocalReplay(localFile, why)) {
      WatchReplay(engine, std::move(*replay));
      state = WatchState::Watching;
      co_return;
    }
    engine.log().Info("the kept replay cannot be watched: " + why);
  }
  state = WatchState::Failed;
  if (GameManager* gm = GameManager::instance(engine).get()) gm->DisplayMessage(kReplayUnavailableMessage);
}

std::optional<long> ParseHistoryDate(const std::string& date) {
  std::tm tm{};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  // The trailing %c is there to catch surplus text: "2024-03-05 10:20:30" fills six fields and
  // passes, while the same text with a "Z" after it fills seven and is refused, as is a date
  // without a time.
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return std::nullopt;
  // struct tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC; mktime would shift the result by the device's time zone.
  return static_cast<long>(timegm(&tm));
}

// Two passes: a match on the history id wins outright, and only without one are the unnamed
// replays compared by time. Passing the same `taken` for a whole list keeps two similar battles
// from getting the same file.
std::string LocalReplayFor(const std::vector<replay_uploads::Entry>& kept, const History& battle, int me,
                           std::set<std::string>& taken) {
  if (me <= 0 || battle.penyerang_id != me) return {};
  for (const auto& e : kept)
    if (e.historyId == battle.id && !taken.count(e.file)) {
      taken.insert(e.file);
      return e.file;
    }
  const std::optional<long> at = ParseHistoryDate(battle.date);
  if (!at) return {};
  constexpr long kWindow = 10 * 60;
  const replay_uploads::Entry* best = nullptr;
  // One second past the window, so a gap of exactly 600 seconds still qualifies and 601 does not.
  // The strict comparison below keeps the earlier entry when two gaps are equal.
  long bestGap = kWindow + 1;
  for (const auto& e : kept) {
    // An entry that carries another row's history id belongs to that battle, so only entries with
    // id 0 are matched by time.
    if (e.historyId != 0 || taken.count(e.file) || e.attacker != me || e.result != battle.result) continue;
    if (e.defender != 0 && e.defender != battle.bertahan_id) continue;
    const long gap = std::labs(e.settledAt - *at);
    if (gap < bestGap) best = &e, bestGap = gap;
  }
  if (!best) return {};
  taken.insert(best->file);
  return best->file;
}

}  // namespace brawl
