// The replay upload queue, kept as text lines under one preference key; the uploads go out as requests of
// their own that keep themselves until they complete, so leaving a scene never cuts one off.
#include "gateway/replay_uploads.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "gateway/server_api.h"
#include "gateway/session_keeper.h"
#include "gateway/session_keys.h"
#include "platform/core/engine.h"
#include "platform/net/json_mapper.h"
#include "platform/net/web_request.h"
#include "platform/store/player_prefs.h"
#include "protocol/records.h"

namespace brawl::replay_uploads {
namespace {

// What lives only as long as the engine: the replay waiting for its result, the uploads on their way, the time
// of the last failure.
struct State {
  struct Waiting {
    std::string file;
    int attacker = 0, defender = 0, result = 0;
  };
  std::optional<Waiting> waiting;
  std::set<std::string> sending;
  double failedAt = -1;
};

long NowSeconds() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

void Write(Engine& engine, const std::vector<Entry>& all) {
  std::string text;
  const std::size_t from = all.size() > kMaxEntries ? all.size() - kMaxEntries : 0;
  for (std::size_t i = from; i < all.size(); ++i) {
    const Entry& e = all[i];
    text += std::string(1, e.status) + " " + std::to_string(e.settledAt) + " " + std::to_string(e.historyId) + " " +
            std::to_string(e.replayId) + " " + std::to_string(e.attacker) + " " + std::to_string(e.defender) + " " +
            std::to_string(e.result) + " " + std::to_string(e.ticket) + " " + e.file + "\n";
  }
  PlayerPrefs prefs(engine);
  if (text.empty())
    prefs.DeleteKey(kKey);
  else
    prefs.SetString(kKey, text);
}

// Changes the entry of `file` (when it is still listed).
template <class F>
void Update(Engine& engine, const std::string& file, F&& change) {
  auto all = Entries(engine);
  for (Entry& e : all)
    if (e.file == file) change(e);
  Write(engine, all);
}

void Upload(Engine& engine, const Entry& entry) {
  std::ifstream in(entry.file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in || text.str().empty()) {
    // The shelf let it go (it keeps only the last few): nothing is left to send.
    engine.log().Info("the replay " + entry.file + " is no longer on this device; its upload is dropped");
    Update(engine, entry.file, [](Entry& e) { e.status = 'x'; });
    return;
  }
  State& state = engine.Service<State>();
  state.sending.insert(entry.file);
  std::shared_ptr<WebRequest> request(ServerApi::UploadReplay(engine, text.str()).release());
  request->QuietOnRefusal();
  const std::string file = entry.file;
  // The request keeps itself until its callback has run; the engine's HTTP client lets go of it at shutdown.
  request->OnComplete([request, file](WebRequest& r) {
    Engine* e = r.engine();
    if (!e) return;
    State& st = e->Service<State>();
    st.sending.erase(file);
    const long status = r.isHttpError() ? r.responseCode() : 0;
    if (!ServerApi::Failed(r) || status == 409) {
      // Taken (409: it was already): an answer that names no ids still says so.
      ReplayUploaded answer;
      if (status != 409) answer = TryFromJson<ReplayUploaded>(r.text()).value_or(ReplayUploaded{});
      Update(*e, file, [&](Entry& x) {
        x.status = 'u';
        if (answer.history_id > 0) x.historyId = answer.history_id;
        if (answer.id > 0) x.replayId = answer.id;
      });
      e->log().Info("the replay " + file + " was uploaded (replay " + std::to_string(answer.id) + ", history " +
                    std::to_string(answer.history_id) + ")");
      return;
    }
    const bool never = status >= 400 && status < 500 && status != 401 && status != 408 && status != 429;
    const std::string why = status > 0 ? "HTTP " + std::to_string(status) : r.error();
    if (never) {
      Update(*e, file, [](Entry& x) { x.status = 'x'; });
      e->log().Info("the replay " + file + " was refused by the server (" + why + "); it stays on this device");
    } else {
      st.failedAt = e->time().unscaledTime();
      e->log().Info("the replay " + file + " is kept for a later upload (" + why + ")");
    }
  });
  (void)request->Send(engine);
}

}  // namespace

std::vector<Entry> Entries(Engine& engine) {
  std::vector<Entry> out;
  std::istringstream in(PlayerPrefs(engine).GetString(kKey));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Entry e;
    std::string status;
    if (!(fields >> status >> e.settledAt >> e.historyId >> e.replayId >> e.attacker >> e.defender >> e.result >>
          e.ticket) ||
        status.size() != 1)
      continue;
    e.status = status[0];
    std::getline(fields >> std::ws, e.file);
    if (!e.file.empty()) out.push_back(std::move(e));
  }
  return out;
}

void Recorded(Engine& engine, const std::filesystem::path& file, int attacker, int defender, int result) {
  engine.Service<State>().waiting = State::Waiting{file.string(), attacker, defender, result};
}

void Claim(Engine& engine, int ticket, int attacker, int defender, int result) {
  State* state = engine.FindService<State>();
  if (!state || !state->waiting) return;
  const State::Waiting w = *state->waiting;
  if (w.attacker != attacker || w.defender != defender || w.result != result) return;
  state->waiting.reset();
  auto all = Entries(engine);
  // Tickets are used again once the outbox is empty: a line left waiting on this one is stale.
  std::erase_if(all, [&](const Entry& e) { return (e.status == 'w' && e.ticket == ticket) || e.file == w.file; });
  all.push_back({'w', 0, 0, 0, attacker, defender, result, ticket, w.file});
  Write(engine, all);
}

void Settled(Engine& engine, int ticket) {
  auto all = Entries(engine);
  bool found = false;
  for (Entry& e : all)
    if (e.status == 'w' && e.ticket == ticket) {
      e.status = 'q';
      e.settledAt = NowSeconds();
      e.ticket = 0;
      found = true;
    }
  if (!found) return;
  Write(engine, all);
  SendQueued(engine, true);
}

void Dropped(Engine& engine, int ticket) {
  auto all = Entries(engine);
  const auto before = all.size();
  std::erase_if(all, [&](const Entry& e) { return e.status == 'w' && e.ticket == ticket; });
  if (all.size() != before) Write(engine, all);
}

void SendQueued(Engine& engine, bool now) {
  State& state = engine.Service<State>();
  if (!now && state.failedAt >= 0 && engine.time().unscaledTime() - state.failedAt < kRetrySeconds) return;
  std::vector<Entry> queued;
  for (Entry& e : Entries(engine))
    if (e.status == 'q' && !state.sending.count(e.file)) queued.push_back(std::move(e));
  if (queued.empty()) return;
  // The upload goes with the player's session: one being renewed is waited for (its answer brings the queue back
  // here), and one that has lapsed is renewed first.
  if (SessionKeeper* keeper = FindSessionKeeper(engine); keeper && PlayerPrefs(engine).HasKey(keys::kPlayerId)) {
    if (keeper->refreshing()) return;
    if (!ServerApi::SessionUsable(engine)) {
      keeper->RefreshBeforeWrite();
      return;
    }
  }
  state.failedAt = -1;
  for (const Entry& e : queued) Upload(engine, e);
}

int InFlight(Engine& engine) {
  const State* state = engine.FindService<State>();
  return state ? static_cast<int>(state->sending.size()) : 0;
}

}  // namespace brawl::replay_uploads
