// The history rows: the template row takes the first battle, copies in the container take the rest.
#include "map/history.h"

#include <set>
#include <utility>

#include "account/offline.h"
#include "account/pref_keys.h"
#include "gateway/replay_uploads.h"
#include "gateway/session_keeper.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/store/player_prefs.h"
#include "protocol/endpoints.h"

namespace brawl {

void HistoryHelper::Init(const std::string& t, int attackResult) {
  if (title) title->text = t;
  // The result is the attacker's: 1 is a success, and every other value shows as failed.
  const bool success = attackResult == 1;
  if (result) result->text = success ? "Success" : "Failed";
  if (iconResult) iconResult->SetSprite(success ? kIconSuccess : kIconFailed);
}

void HistoryHelper::SetActions(const History& b, int replay, std::string local, bool playerDefended) {
  battle = b;
  replayId = replay;
  localReplay = std::move(local);
  defended = playerDefended;
  // canWatch() reads replayId and localReplay, so the fields above must be set first.
  if (GameObject* w = watchButton.get()) w->SetActive(canWatch());
  if (GameObject* r = revengeButton.get()) r->SetActive(defended);
  // The result is turned round for the defender: 1 means the attacker won, so the row reads
  // "Success" beside "Defence lost". A row the player did not defend gets an empty note, which
  // also clears an earlier one.
  if (Text* note = defenceNote.get()) note->text = !defended ? "" : b.result == 1 ? "Defence lost" : "Defence held";
}

std::string HistoryTitle(const History& battle) { return battle.penyerang_name + " Attack " + battle.bertahan_name; }

void HistoryLoader::Start() {
  started_ = true;
  StartCoroutine(_GetHistory());
  StartCoroutine(_GetReplays());
}

void HistoryLoader::OnEnable() {
  // An enable that comes before Start does nothing, since Start makes the first requests itself.
  if (started_) Retry();
}

// The two requests are guarded separately, so one still running does not hold back the other.
void HistoryLoader::Retry() {
  if (!loading_) StartCoroutine(_GetHistory());
  if (!replaysLoading_) StartCoroutine(_GetReplays());
}

Routine HistoryLoader::_GetReplays() {
  replaysLoading_ = true;
  // A read of the player's own list: it goes with the session the game already has (a renewal on its way is
  // waited for), and is not asked for without one.
  co_await WaitUntil{[this] {
    // Looked up at every check, so a keeper that goes away ends the wait instead of blocking it.
    SessionKeeper* keeper = FindSessionKeeper(engine());
    return !keeper || !keeper->refreshing();
  }};
  std::optional<std::vector<ReplayEntry>> list;
  // Without a usable session the request is skipped, but the steps below still run, so
  // replaysFinished() becomes true either way.
  if (ServerApi::SessionUsable(engine()))
    list = co_await ServerCall<std::vector<ReplayEntry>>(*this, ServerApi::ReplayList(engine()),
                                                         CallLine::Info("replays: {url} {error}"))
               .QuietOnHttpError()
               .Unreadable(CallLine::Info("replays: an unreadable list from {url}"));
  replaysLoading_ = false;
  replaysFinished_ = true;
  // A failed or skipped request keeps the replays known from before.
  if (list) replays = std::move(list);
  // Both routines end in this call because either may finish first; the later one finds rows and
  // replays together.
  ApplyActions();
}

// The order must follow historyList, because ApplyActions pairs rows and battles by index.
std::vector<HistoryHelper*> HistoryLoader::rows() {
  std::vector<HistoryHelper*> out;
  if (HistoryHelper* first = history ? history->GetComponent<HistoryHelper>() : nullptr) out.push_back(first);
  for (const Ref<GameObject>& built : builtRows_)
    if (GameObject* row = built.get())
      if (auto* h = row->GetComponentInChildren<HistoryHelper>()) out.push_back(h);
  return out;
}

void HistoryLoader::ApplyActions() {
  const int me = PlayerPrefs(engine()).GetInt(keys::kPlayerId, 0);
  const auto kept = replay_uploads::Entries(engine());
  std::set<std::string> taken;
  const std::vector<HistoryHelper*> built = rows();
  // Bounded by both sizes: before the first list arrives the template row exists but has no battle
  // to take.
  for (std::size_t k = 0; k < built.size() && k < historyList.size(); ++k) {
    const History& b = historyList[k];
    // Stays 0 when no listed replay belongs to this battle; otherwise the first entry with a
    // positive id wins.
    int replay = 0;
    if (replays)
      for (const ReplayEntry& r : *replays)
        if (r.history_id == b.id && r.id > 0) {
          replay = r.id;
          break;
        }
    // With no stored player me is 0 and nothing counts as defended. For player 7, a battle of
    // attacker 12 against defender 7 counts; one where 7 is also the attacker does not.
    const bool defended = me > 0 && b.bertahan_id == me && b.penyerang_id > 0 && b.penyerang_id != me;
    built[k]->SetActions(b, replay, LocalReplayFor(kept, b, me, taken), defended);
  }
}

void HistoryLoader::Watch(const HistoryHelper& row) {
  // watchState_ is handed to the routine below, and while it reads Fetching further requests to
  // watch are dropped.
  if (watchState_ == WatchState::Fetching || !row.canWatch()) return;
  StartCoroutine(FetchAndWatch(engine(), row.replayId, row.localReplay, watchState_));
}

RevengeStart HistoryLoader::Revenge(const HistoryHelper& row) {
  // A defended row is sure to have a positive attacker id that is not the player's own, as
  // ApplyActions worked it out.
  if (!row.defended) return RevengeStart::NoAttacker;
  return StartRevenge(engine(), row.battle.penyerang_id, row.battle.penyerang_name);
}

Routine HistoryLoader::_GetHistory() {
  const std::string path = protocol::kHistory.path;
  // Takes what follows the last slash. Without a slash, rfind gives npos, adding 1 wraps to 0, and
  // the whole path is used.
  const std::string segment = path.substr(path.rfind('/') + 1);
  // A body that cannot be read stops quietly, as an empty list does.
  loading_ = true;
  CallFailure failure;
  auto list =
      co_await ServerCall<std::vector<History>>(*this, ServerApi::History(engine()), CallLine::Error("Error: {url}"))
          .Received(CallLine::Info(segment + ":\nReceived: {body}"))
          .Unreadable(CallLine::None())
          .FailureInto(failure);
  // Cleared before any of the exits below, or Retry would never start another request.
  loading_ = false;
  finished_ = true;
  // Only failures that may pass are retried: status 503 is, 404 is not. An unreadable body leaves
  // failure untouched, so it is not retried either.
  if (!list && !failure.empty() && (failure.status == 0 || failure.status >= 500)) {
    // The rows shown before stay; the screen says the list is being asked for again.
    if (!std::exchange(offline_, true)) ShowOffline(engine(), kWhat);
    Invoke([this] { Retry(); }, kOfflineRetrySeconds, "Retry");
    co_return;
  }
  // The exchange makes the notice go away once, on the first list after an offline spell, even if
  // that list is empty.
  if (list && std::exchange(offline_, false)) ClearOffline(engine(), kWhat);
  // An empty or unreadable answer leaves the rows and historyList as they were.
  if (!list || list->empty()) co_return;
  // The template row is not in builtRows_, so it survives the reload and is filled again below.
  if (!historyList.empty()) {
    // A reload: the rows built before give way to the new list.
    for (const Ref<GameObject>& built : builtRows_)
      if (GameObject* row = built.get()) engine().Destroy(*row);
    builtRows_.clear();
  }
  historyList = std::move(*list);
  HistoryHelper* first = history ? history->GetComponent<HistoryHelper>() : nullptr;
  if (!first) co_return;
  first->Init(HistoryTitle(historyList[0]), historyList[0].result);
  // Starts at 1 because the template row holds battle 0; three battles need two copies.
  for (std::size_t k = 1; k < historyList.size(); ++k) {
    if (!parent || !historyTemplate) co_return;
    GameObject* copy = engine().Instantiate(historyTemplate, {0, 0, 0}, glm::quat(1, 0, 0, 0), &parent->transform());
    if (!copy) co_return;
    copy->transform().SetLocalScale({1, 1, 1});
    builtRows_.push_back(Ref<GameObject>(copy));
    if (auto* row = copy->GetComponentInChildren<HistoryHelper>())
      row->Init(HistoryTitle(historyList[k]), historyList[k].result);
  }
  // Replays that arrived before the rows were built are attached here.
  ApplyActions();
}

}  // namespace brawl
