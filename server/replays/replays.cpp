// Each endpoint is one transaction over the replays table, beside the history row and ledger rows of its battle.
#include "server/replays/replays.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "protocol/endpoints.h"
#include "protocol/json_writer.h"
#include "protocol/replay.h"
#include "protocol/replay_check.h"
#include "server/rules/validate.h"

namespace brawl::replays {

using rules::RuleError;
using store::Mode;
using store::Tx;

namespace {

// Widens an int to the 64-bit integer type that query parameters carry, so the parameter lists
// below need no cast on each id.
std::int64_t v(int x) { return x; }

// lock_key space of a player's replay uploads (the game's own spaces are below 10).
constexpr int kUploadLock = 27;
constexpr int kHour = 3600;
constexpr int kDay = 24 * kHour;
constexpr int kUncheckedDefault = 100, kUncheckedMax = 1000;
constexpr std::size_t kMaxDifference = 2000;

// What a battle moved for one player: its result's ledger rows (their ref_id is the history row) and the rows of
// its reversal.
const std::string kBattleReasons = std::string("('") + rules::reason::kAttackWin + "','" + rules::reason::kAttackStake +
                                   "','" + rules::reason::kDefenceLoss + "','" + rules::reason::kDefenceWin + "','" +
                                   reason::kAttackWinReversed + "','" + reason::kDefenceLossReversed + "')";

// A positive id of decimal digits only, nullopt for anything else.
std::optional<int> parse_id(std::string_view s) {
  // Signs, blanks and letters are refused here, before any conversion. Ten characters is the
  // length of 2147483647, the largest int; a ten-digit number above it passes this line and is
  // left to parse_int32.
  if (s.empty() || s.size() > 10 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  auto id = rules::parse_int32(s);
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

// The defender a replay shows: the player of the opponent record as the server served it.
int defender_of(const std::string& opponent) {
  // With exceptions off, malformed JSON gives a discarded value that is not an object, so it ends
  // in 0 like a missing field. The caller treats 0 as "no defender named".
  const auto j = nlohmann::json::parse(opponent, nullptr, false);
  if (!j.is_object()) return 0;
  const auto cards = j.find("cards");
  if (cards == j.end() || !cards->is_object()) return 0;
  const auto id = cards->find("player_id");
  // Only a JSON integer counts: 12.0 or "12" gives 0.
  if (id == cards->end() || !id->is_number_integer()) return 0;
  // Read as 64 bits and range-checked before the cast, so an id above INT32_MAX becomes 0 and
  // cannot wrap into some other player's id.
  const auto n = id->get<std::int64_t>();
  return n > 0 && n <= INT32_MAX ? static_cast<int>(n) : 0;
}

// Text from the operator's tool for one log line: control characters become spaces, at most 200 bytes.
std::string loggable(std::string s) {
  if (s.size() > 200) s.resize(200);
  // The cast to unsigned matters where char is signed: the bytes of non-ASCII UTF-8 text would be
  // negative there, compare below 0x20 and be blanked too.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return s;
}

std::string json_answer(const protocol::Json& j) { return protocol::Dump(j); }

}  // namespace

Replays::Replays(store::Store& store, rules::Game& game, ReplayOptions options)
    : store_(store), game_(game), opt_(std::move(options)) {}

Replays::Counts Replays::counts() const {
  // Each counter is loaded on its own, so the five numbers need not belong to one moment; an
  // upload finishing during the call may show in one and not in another.
  return {uploaded_.load(std::memory_order_relaxed), upload_mismatches_.load(std::memory_order_relaxed),
          verdicts_.load(std::memory_order_relaxed), verdict_mismatches_.load(std::memory_order_relaxed),
          reversed_.load(std::memory_order_relaxed)};
}

const char* Replays::method_of(const std::string& path) {
  if (path == protocol::kReplayUpload.path) return "POST";
  if (path == protocol::kReplayList.path || path == protocol::kReplayUnchecked) return "GET";
  return nullptr;
}

// Routes by path and method. The upload path is compared whole, then the fixed names under the
// prefix, and last the paths holding an id. A known path with the wrong method gives nullopt, the
// same as an unknown path.
std::optional<Answer> Replays::serve(const Call& c) {
  const bool get = c.method == "GET", post = c.method == "POST";
  if (c.path == protocol::kReplayUpload.path) return post ? std::optional(upload(c)) : std::nullopt;
  const std::string_view prefix = protocol::kReplayPathPrefix;
  if (c.path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string_view rest = std::string_view(c.path).substr(prefix.size());
  if (rest == "mine") return get ? std::optional(mine(c)) : std::nullopt;
  if (c.path == protocol::kReplayUnchecked) return get ? std::optional(unchecked(c)) : std::nullopt;
  constexpr std::string_view kVerdict = protocol::kReplayVerdictSuffix;
  // The strict size comparison leaves at least one character for the id. In "42" followed by the
  // suffix, the part before it is "42" and goes to parse_id.
  if (post && rest.size() > kVerdict.size() && rest.substr(rest.size() - kVerdict.size()) == kVerdict) {
    if (auto id = parse_id(rest.substr(0, rest.size() - kVerdict.size()))) return verdict(c, *id);
    return std::nullopt;
  }
  if (get)
    if (auto id = parse_id(rest)) return fetch(c, *id);
  return std::nullopt;
}

std::int64_t Replays::oldest_kept(std::time_t t) const {
  // Widened before multiplying, so a large keep_days cannot overflow an int. With 30 days the
  // limit is t - 2592000. Every read that serves replays uses this limit, so an expired row is
  // hidden even before a sweep deletes it.
  return static_cast<std::int64_t>(t) - static_cast<std::int64_t>(opt_.keep_days) * kDay;
}

void Replays::sweep(std::time_t t) {
  std::int64_t last = last_sweep_.load();
  // Of several uploads arriving together, only the one whose exchange succeeds sweeps; the others
  // return at once. The stamp starts at 0, so the first upload of a process sweeps.
  if (t - last < 60 || !last_sweep_.compare_exchange_strong(last, t)) return;
  try {
    // The sweep has its own transaction, committed before the upload begins one. A store error in
    // it is logged and does not fail the upload.
    auto tx = store_.begin(Mode::Write);
    auto gone = tx->query("DELETE FROM replays WHERE created_at < $1 RETURNING id", {oldest_kept(t)});
    tx->commit();
    if (!gone.empty()) spdlog::info("replays: {} older than {} days deleted", gone.size(), opt_.keep_days);
  } catch (const store::StoreError& e) {
    last_sweep_.store(last);  // the next upload tries again
    spdlog::warn("replays: the retention sweep failed: {}", e.what());
  }
}

Answer Replays::upload(const Call& c) {
  const int me = game_.session_player(c.token);
  if (me == 0) throw RuleError(401, "no valid session: log in first");
  // The size is checked before parsing, so an oversized body costs no parse.
  if (c.body.size() > opt_.max_bytes)
    throw RuleError(413, "replay larger than " + std::to_string(opt_.max_bytes) + " bytes");
  std::string why;
  auto replay = protocol::ReadReplay(c.body, why);
  if (!replay) throw RuleError(400, "not a replay: " + why);
  // The battle is later looked up by this defender and the session's player, so a replay without a
  // usable defender id cannot be tied to any battle.
  const int defender = defender_of(replay->opponent);
  if (defender == 0) throw RuleError(400, "the replay's opponent record names no defender");
  // An attackerId of 0 passes: such a replay names no attacker and is taken as the uploader's own.
  if (replay->attackerId != 0 && replay->attackerId != me)
    throw RuleError(400, "the replay is of another player's battle");
  const std::time_t t = now();
  sweep(t);

  // Until the commit after the insert nothing here is written, so the refusals and the
  // repeated-upload answer simply leave the transaction uncommitted.
  auto tx = store_.begin(Mode::Write);
  // One player's uploads one after another, so the rate limit holds for uploads sent at once.
  tx->lock_key(kUploadLock, me);
  // The same replay sent again (its answer was lost) is answered as the first time.
  auto same = tx->query(
      "SELECT id, history_id FROM replays WHERE attacker_id = $1 AND defender_id = $2 AND size = $3 AND body = $4"
      " AND created_at >= $5",
      {v(me), v(defender), static_cast<std::int64_t>(c.body.size()), c.body, oldest_kept(t)});
  // This comes before the rate limit and the battle lookup on purpose. A retry would otherwise
  // count against the hourly limit, or get a 409 because its battle already has a replay.
  if (!same.empty())
    return {200, json_answer(
                     protocol::ToJson(ReplayUploaded{static_cast<int>(same[0].i(0)), static_cast<int>(same[0].i(1))}))};
  // One row always comes back: the count and the oldest upload of the past hour, or 0 and 0
  // without any.
  auto recent = tx->query(
      "SELECT COUNT(*), COALESCE(MIN(created_at), 0) FROM replays WHERE attacker_id = $1"
      " AND created_at > $2",
      {v(me), static_cast<std::int64_t>(t) - kHour});
  if (recent.at(0).i(0) >= opt_.uploads_per_hour) {
    // A place frees when the oldest counted upload becomes an hour old: if it was made 3000
    // seconds ago, the wait is 600. The floor of 1 covers a limit of 0 with no uploads, where the
    // minimum is 0 and the sum goes far below zero.
    const int wait = static_cast<int>(std::max<std::int64_t>(1, recent[0].i(1) + kHour - t));
    throw RuleError(429,
                    "too many replays: at most " + std::to_string(opt_.uploads_per_hour) + " an hour; try again in " +
                        std::to_string(wait) + " s",
                    wait);
  }
  // The battle: this player's latest settled one against the replay's defender within the window, without a
  // replay yet. History dates are UTC texts that sort as they read.
  const std::string since = rules::format_time(t - opt_.upload_window_s);
  // Battles that already have a replay are skipped, so one history row gets at most one.
  auto battle = tx->query(
      "SELECT h.id, h.result, h.school_id FROM history h WHERE h.penyerang_id = $1 AND h.bertahan_id = $2"
      " AND h.date >= $3 AND NOT EXISTS (SELECT 1 FROM replays r WHERE r.history_id = h.id)"
      " ORDER BY h.id DESC LIMIT 1",
      {v(me), v(defender), since});
  if (battle.empty()) {
    // Asked only to word the refusal: it tells a battle whose replay is already stored from no
    // battle in the window. Both answer 409.
    const bool kept = !tx->query(
                             "SELECT 1 FROM history h JOIN replays r ON r.history_id = h.id WHERE h.penyerang_id = $1"
                             " AND h.bertahan_id = $2 AND h.date >= $3",
                             {v(me), v(defender), since})
                           .empty();
    throw RuleError(409, kept ? "the replay of this battle is already kept"
                              : "no battle against this defender was settled for you in the last " +
                                    std::to_string(opt_.upload_window_s / 60) + " minutes");
  }
  const int history_id = static_cast<int>(battle[0].i(0));
  // The outcome the server settled. It is stored beside the replay's own recorded outcome, so the
  // two can be compared later.
  const int settled = static_cast<int>(battle[0].i(1));
  const int school = static_cast<int>(battle[0].i(2));
  int id = 0;
  // The unique constraint is the last guard against a second replay for a row; its violation
  // becomes the same 409 as the check above.
  try {
    auto row = tx->query(
        "INSERT INTO replays (history_id, attacker_id, defender_id, school_id, result, recorded_result, size, body,"
        " created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
        {v(history_id), v(me), v(defender), v(school), v(settled), v(replay->result),
         static_cast<std::int64_t>(c.body.size()), c.body, static_cast<std::int64_t>(t)});
    id = static_cast<int>(row.at(0).i(0));
    tx->commit();
  } catch (const store::UniqueViolation&) {
    throw RuleError(409, "the replay of this battle is already kept");
  }
  uploaded_.fetch_add(1, std::memory_order_relaxed);
  // A differing outcome does not refuse the upload. The replay is kept and logged, and a reversal
  // waits for an operator's verdict.
  if (replay->result != settled) {
    upload_mismatches_.fetch_add(1, std::memory_order_relaxed);
    spdlog::warn(
        "replay {} disagrees with the settled result: history={} attacker={} defender={} settled={} recorded={}", id,
        history_id, me, defender, settled, replay->result);
  }
  return {200, json_answer(protocol::ToJson(ReplayUploaded{id, history_id}))};
}

Answer Replays::fetch(const Call& c, int id) {
  // When replays are public or the call is the operator's, no session is looked up and me stays 0,
  // so the ownership check below must be skipped as well.
  const bool anyone = opt_.public_replays || c.from_operator;
  int me = 0;
  if (!anyone) {
    me = game_.session_player(c.token);
    if (me == 0) throw RuleError(401, "no valid session: log in first");
  }
  auto tx = store_.begin(Mode::Read);
  // The age is part of the query, so an expired replay answers 404 exactly like one that never
  // existed.
  auto rows = tx->query("SELECT attacker_id, defender_id, body FROM replays WHERE id = $1 AND created_at >= $2",
                        {v(id), oldest_kept(now())});
  if (rows.empty()) throw RuleError(404, "no such replay");
  if (!anyone && rows[0].i(0) != me && rows[0].i(1) != me)
    throw RuleError(403, "only the two players of a battle may watch its replay");
  // The stored body is returned as it is, without being parsed or written again.
  return {200, rows[0].s(2)};
}

std::vector<int> Replays::replays_of_history(const std::vector<int>& history_ids) {
  std::vector<int> out(history_ids.size(), 0);
  // Without ids the IN list would be empty brackets, which is not valid SQL everywhere, so the
  // zeros are returned without a query.
  if (history_ids.empty()) return out;
  std::vector<store::Value> params;
  params.reserve(history_ids.size() + 1);
  // The age limit goes in first and is $1. The ids follow, and each takes its placeholder number
  // from the list's size after it is added: the first id is $2, the second $3.
  params.emplace_back(std::in_place_type<std::int64_t>, oldest_kept(now()));
  std::string in;
  for (int id : history_ids) {
    params.emplace_back(std::in_place_type<std::int64_t>, id);
    in += (in.empty() ? "$" : ", $") + std::to_string(params.size());
  }
  auto tx = store_.begin(Mode::Read);
  const auto rows =
      tx->query("SELECT history_id, id FROM replays WHERE created_at >= $1 AND history_id IN (" + in + ")", params);
  // Rows come back in no set order and only for battles with a replay, so each is matched to its
  // positions by history id. There is no early exit: an id asked for twice is filled in both
  // places.
  for (const auto& r : rows)
    for (std::size_t k = 0; k < history_ids.size(); ++k)
      if (history_ids[k] == r.i(0)) out[k] = static_cast<int>(r.i(1));
  return out;
}

Answer Replays::mine(const Call& c) {
  const int me = game_.session_player(c.token);
  if (me == 0) throw RuleError(401, "no valid session: log in first");
  auto tx = store_.begin(Mode::Read);
  // The coin sum covers only the caller's own ledger rows, so attacker and defender see different
  // amounts for one battle. Reversal rows are included: a win of 500 later taken back in full sums
  // to 0. The outer joins keep a replay listed when a player row is gone, with an empty name.
  auto rows = tx->query(
      "SELECT r.id, r.history_id, r.attacker_id, r.defender_id, r.school_id, h.result,"
      " COALESCE((SELECT SUM(l.delta) FROM ledger l WHERE l.ref_id = r.history_id AND l.player_id = $1"
      " AND l.reason IN " +
          kBattleReasons +
          "), 0), h.date, COALESCE(a.name, ''), COALESCE(b.name, '')"
          " FROM replays r JOIN history h ON h.id = r.history_id LEFT JOIN players a ON a.id = r.attacker_id"
          " LEFT JOIN players b ON b.id = r.defender_id"
          " WHERE (r.attacker_id = $1 OR r.defender_id = $1) AND r.created_at >= $2"
          " ORDER BY r.history_id DESC LIMIT $3",
      {v(me), oldest_kept(now()), static_cast<std::int64_t>(ReplayEntry::kMaxListItems)});
  std::vector<ReplayEntry> out;
  out.reserve(rows.size());
  for (const auto& r : rows)
    out.push_back({static_cast<int>(r.i(0)), static_cast<int>(r.i(1)), static_cast<int>(r.i(2)),
                   static_cast<int>(r.i(3)), static_cast<int>(r.i(4)), static_cast<int>(r.i(5)),
                   static_cast<int>(r.i(6)), r.s(7), r.s(8), r.s(9)});
  return {200, json_answer(protocol::Items(out))};
}

Answer Replays::unchecked(const Call& c) {
  if (!c.from_operator) throw RuleError(403, "replays are checked from the operator's addresses only");
  int limit = kUncheckedDefault;
  // params may be null, and a request without a limit field keeps the default of 100.
  if (c.params)
    if (auto it = c.params->find("limit"); it != c.params->end()) {
      auto n = rules::parse_int32(it->second);
      // A bad limit is refused and not clamped: 0, 1001 and "ten" all answer 400.
      if (!n || *n < 1 || *n > kUncheckedMax)
        throw RuleError(400, "limit must be a whole number from 1 to " + std::to_string(kUncheckedMax));
      limit = *n;
    }
  auto tx = store_.begin(Mode::Read);
  // A checked_at of 0 marks a replay without a verdict. Reading does not reserve the ids, so the
  // same ones are handed out again until a verdict is stored.
  auto rows = tx->query("SELECT id FROM replays WHERE checked_at = 0 AND created_at >= $1 ORDER BY id LIMIT $2",
                        {oldest_kept(now()), v(limit)});
  std::vector<protocol::ReplayUnchecked> ids;
  for (const auto& r : rows) ids.push_back({static_cast<int>(r.i(0))});
  return {200, json_answer(protocol::Items(ids))};
}

namespace {

// The operator's finding after validation. read_verdict overwrites agrees and result or throws;
// only difference may keep its default.
struct Verdict {
  bool agrees = true;
  int result = -1;
  std::string difference;
};

Verdict read_verdict(const std::string& body) {
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object()) throw RuleError(400, "a verdict is a JSON object {\"agrees\":…,\"result\":…,\"difference\":…}");
  Verdict out;
  const auto agrees = j.find("agrees");
  if (agrees == j.end() || !agrees->is_boolean()) throw RuleError(400, "agrees must be true or false");
  out.agrees = agrees->get<bool>();
  const auto result = j.find("result");
  // Compared as 64 bits before narrowing to int: 4294967296 would otherwise commonly shrink to 0
  // and count as a loss, which can trigger a reversal.
  if (result == j.end() || !result->is_number_integer() || result->get<std::int64_t>() < -1 ||
      result->get<std::int64_t>() > 1)
    throw RuleError(400, "result must be the re-simulated outcome: 1 won, 0 lost, -1 undecided");
  out.result = result->get<int>();
  // The field is optional; without it the stored difference is empty.
  if (const auto d = j.find("difference"); d != j.end()) {
    // Any text (the reader took only valid UTF-8); control characters are blanked where it is logged.
    if (!d->is_string() || d->get<std::string>().size() > kMaxDifference)
      throw RuleError(400, "difference must be text of at most " + std::to_string(kMaxDifference) + " bytes");
    out.difference = d->get<std::string>();
  }
  return out;
}

// One balance change and its ledger row, as the game's own rules write them.
void move_coins(Tx& tx, int player_id, std::int64_t current, std::int64_t delta, const char* why, int ref,
                const std::string& stamp) {
  // current must be the balance read under the caller's lock. A stale value would overwrite
  // another change, because the new balance is written as an absolute number. Going from 300 by
  // -300 writes 0 and a ledger row with delta -300 and balance 0.
  const std::int64_t next = current + delta;
  // The throw leaves verdict before its commit, so the verdict row written earlier in the same
  // transaction is not kept either.
  if (next < 0 || next > INT32_MAX) throw RuleError(409, "the reversal would take a balance out of range");
  tx.query("UPDATE players SET coin = $1 WHERE id = $2", {next, v(player_id)});
  tx.query("INSERT INTO ledger (player_id, delta, balance, reason, ref_id, created_at) VALUES ($1, $2, $3, $4, $5, $6)",
           {v(player_id), delta, next, std::string(why), v(ref), stamp});
}

}  // namespace

Answer Replays::verdict(const Call& c, int id) {
  if (!c.from_operator) throw RuleError(403, "replays are checked from the operator's addresses only");
  // The body is validated before the transaction begins, so a malformed verdict never touches the
  // database.
  const Verdict verdict = read_verdict(c.body);
  const std::time_t t = now();
  const std::string stamp = rules::format_time(t);
  auto tx = store_.begin(Mode::Write);
  // The row is read with the store's locking clause, so of two verdicts sent at once the second
  // should see the first one's checked_at and not reverse the battle again. The fields below are
  // read by position: r.i(9) is the settled result and r.s(10) the battle's date.
  auto rows = tx->query(std::string("SELECT r.history_id, r.attacker_id, r.defender_id, r.school_id, r.checked_at,"
                                    " r.verdict_agrees, r.verdict_result, r.reversed_at, r.recorded_result, h.result,"
                                    " h.date FROM replays r JOIN history h ON h.id = r.history_id"
                                    " WHERE r.id = $1 AND r.created_at >= $2") +
                            tx->for_update(),
                        {v(id), oldest_kept(t)});
  if (rows.empty()) throw RuleError(404, "no such replay");
  const auto& r = rows[0];
  const int history_id = static_cast<int>(r.i(0)), attacker = static_cast<int>(r.i(1)),
            defender = static_cast<int>(r.i(2)), school = static_cast<int>(r.i(3));
  // Used for both the repeated and the new verdict, so the two answers have the same shape.
  const auto answer = [&](bool agrees, int result, bool reversed) {
    return Answer{
        200, json_answer(protocol::Json{{"id", id}, {"agrees", agrees}, {"result", result}, {"reversed", reversed}})};
  };
  // The first verdict stands: a verdict sent again changes nothing and is answered as the first one was.
  if (r.i(4) != 0) return answer(r.i(5) != 0, static_cast<int>(r.i(6)), r.i(7) != 0);
  tx->query(
      "UPDATE replays SET checked_at = $1, verdict_agrees = $2, verdict_result = $3, verdict_difference = $4"
      " WHERE id = $5",
      {static_cast<std::int64_t>(t), v(verdict.agrees ? 1 : 0), v(verdict.result), verdict.difference, v(id)});

  // A reported win whose replay re-simulates to a loss is reversed: the attacker gives back what the win paid (as
  // much as they have), the defender gets back what it took and the school it lost, each by a new ledger row.
  const int settled = static_cast<int>(r.i(9));
  // The replay's recorded outcome and the agrees flag play no part here: only a settled win with a
  // re-simulated 0 counts. An undecided -1 leaves the result standing. The ledger query stops a
  // battle that already has reversal rows from being paid back twice.
  const bool reverse =
      settled == 1 && verdict.result == 0 &&
      tx->query("SELECT 1 FROM ledger WHERE ref_id = $1 AND reason IN ($2, $3)",
                {v(history_id), std::string(reason::kAttackWinReversed), std::string(reason::kDefenceLossReversed)})
          .empty();
  std::int64_t back = 0, returned = 0;
  bool school_back = false;
  if (reverse) {
    // Adds up what the ledger says this battle moved for one player under one reason, 0 without
    // rows. The amounts come from the rows actually booked, not from a recalculation.
    const auto sum = [&](int player, const char* why) {
      return tx
          ->query("SELECT COALESCE(SUM(delta), 0) FROM ledger WHERE player_id = $1 AND ref_id = $2 AND reason = $3",
                  {v(player), v(history_id), std::string(why)})
          .at(0)
          .i(0);
    };
    // The school's row before the balances, in the order a result report takes them.
    store::Rows owner;
    // School 0 means the battle had none; owner then stays empty and no school is handed back.
    if (school != 0)
      owner = tx->query(std::string("SELECT player_id, owned_since FROM schools WHERE id = $1") + tx->for_update(),
                        {v(school)});
    // Both players are locked in one query, lowest id first whoever attacked, so two transactions
    // over the same pair do not wait for each other in opposite orders.
    auto locked =
        tx->query(std::string("SELECT id, coin FROM players WHERE id IN ($1, $2) ORDER BY id") + tx->for_update(),
                  {v(std::min(attacker, defender)), v(std::max(attacker, defender))});
    std::int64_t att_coin = 0, def_coin = 0;
    // The rows come in id order, not attacker first, so each balance is assigned by comparing ids.
    for (const auto& p : locked) {
      if (p.i(0) == attacker) att_coin = p.i(1);
      if (p.i(0) == defender) def_coin = p.i(1);
    }
    // If the win paid 500 and the attacker has 300 left, back is 300 and the balance ends at 0.
    back = std::min(sum(attacker, rules::reason::kAttackWin), att_coin);
    // Losses are booked as negative amounts, so a ledger sum of -500 becomes 500 to return. The
    // defender gets the full sum even when the attacker could not cover it.
    returned = -sum(defender, rules::reason::kDefenceLoss);
    // A zero amount writes no ledger row, so a reversal can leave fewer than two rows, or none.
    if (back > 0) move_coins(*tx, attacker, att_coin, -back, reason::kAttackWinReversed, history_id, stamp);
    if (returned > 0) move_coins(*tx, defender, def_coin, returned, reason::kDefenceLossReversed, history_id, stamp);
    // The school goes back when the attacker took it in this battle: they still own it, since this battle, and no
    // later won battle was fought over it.
    school_back =
        !owner.empty() && owner[0].i(0) == attacker && owner[0].s(1) >= r.s(10) &&
        tx->query("SELECT 1 FROM history WHERE school_id = $1 AND id > $2 AND result = 1", {v(school), v(history_id)})
            .empty();
    // Ownership starts anew at the verdict's time; the defender's earlier owned_since is not
    // restored.
    if (school_back)
      tx->query("UPDATE schools SET player_id = $1, owned_since = $2 WHERE id = $3", {v(defender), stamp, v(school)});
    // Set even when no coins or school moved, so a repeated verdict can report the reversal. The
    // history row keeps its settled result.
    tx->query("UPDATE replays SET reversed_at = $1 WHERE id = $2", {static_cast<std::int64_t>(t), v(id)});
  }
  // The verdict, both balances, their ledger rows and the school become visible together or not at
  // all. Counters and log lines wait until after this, so a failed commit is not reported as done.
  tx->commit();
  verdicts_.fetch_add(1, std::memory_order_relaxed);
  if (!verdict.agrees) {
    verdict_mismatches_.fetch_add(1, std::memory_order_relaxed);
    // The difference is stored in full but shortened and blanked for the log, so the operator's
    // text cannot start a new log line.
    spdlog::warn("replay {} disagrees with its re-simulation: history={} recorded={} resimulated={} difference=\"{}\"",
                 id, history_id, r.i(8), verdict.result, loggable(verdict.difference));
  }
  if (reverse) {
    reversed_.fetch_add(1, std::memory_order_relaxed);
    spdlog::warn(
        "replay {}: the reported win of battle {} re-simulates to a loss and is reversed: attacker={} coins=-{}"
        " defender={} coins=+{} school={}",
        id, history_id, attacker, back, defender, returned, school_back ? std::to_string(school) + " returned" : "-");
  }
  return answer(verdict.agrees, verdict.result, reverse);
}

}  // namespace brawl::replays
