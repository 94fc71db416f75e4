// The coin ledger and the one operation that is nothing but a ledger move: the coin service's reward.
#include "server/rules/ledger.h"

#include <spdlog/spdlog.h>

#include <cstdint>

#include "server/rules/game.h"
#include "server/rules/tables.h"

namespace brawl::rules {

using store::Mode;
using store::Tx;

Ledger::Ledger(const std::function<std::time_t()>& now) : now_(now) {
  for (const char* why :
       {reason::kSignupGrant, reason::kSeedGrant, reason::kAttackWin, reason::kDefenceWin, reason::kReward})
    moved_[{why, true}] = 0;
  for (const char* why : {reason::kAttackStake, reason::kDefenceLoss, reason::kUpgrade}) moved_[{why, false}] = 0;
}

void Ledger::change(Tx& tx, int player_id, int current, int delta, const char* why, int ref) {
  const std::int64_t next = static_cast<std::int64_t>(current) + delta;
  if (next < 0) throw RuleError(402, "not enough coins");
  if (next > INT32_MAX) throw RuleError(409, "balance would overflow");
  tx.query("UPDATE players SET coin = $1 WHERE id = $2", {next, v(player_id)});
  tx.query("INSERT INTO ledger (player_id, delta, balance, reason, ref_id, created_at) VALUES ($1, $2, $3, $4, $5, $6)",
           {v(player_id), v(delta), next, std::string(why), v(ref), format_time(now_())});
  // A transaction that rolls back (a later check refuses, the database fails) moved nothing.
  tx.after_commit([this, w = std::string(why), delta] { tally(w, delta); });
}

std::int64_t Ledger::count_since(Tx& tx, int player_id, const char* why, const std::string& since) {
  return tx
      .query("SELECT COUNT(*) FROM ledger WHERE player_id = $1 AND reason = $2 AND created_at >= $3",
             {v(player_id), std::string(why), since})
      .at(0)
      .i(0);
}

std::int64_t Ledger::total(store::Store& store) const {
  auto tx = store.begin(Mode::Read);
  return tx->query("SELECT COALESCE(SUM(coin), 0) FROM players").at(0).i(0);
}

void Ledger::tally(const std::string& why, int delta) {
  if (delta == 0) return;
  std::lock_guard lk(mu_);
  moved_[{why, delta > 0}] += delta > 0 ? static_cast<long long>(delta) : -static_cast<long long>(delta);
}

std::vector<Ledger::Moved> Ledger::moved() const {
  std::lock_guard lk(mu_);
  std::vector<Moved> out;
  out.reserve(moved_.size());
  for (const auto& [key, coins] : moved_) out.push_back({key.first, key.second, coins});
  return out;
}

Grant Game::grant_reward(int user_win, int amount, int user_lose) {
  if (user_win <= 0) throw RuleError(400, "user_win must be a player id");
  if (amount != opt_.reward_amount)
    throw RuleError(400, "amount must be the reward size " + std::to_string(opt_.reward_amount));
  if (user_lose != 0) spdlog::warn("coin: user_lose={} ignored; the coin service debits nobody", user_lose);
  auto tx = store_.begin(Mode::Write);
  auto rows = tx->query(std::string("SELECT coin FROM players WHERE id = $1") + tx->for_update(), {v(user_win)});
  if (rows.empty()) throw RuleError(404, "no such player");
  const int coin = static_cast<int>(rows[0].i(0));
  const std::string day_start = format_time(opt_.now()).substr(0, 10) + " 00:00:00";
  // Its own statement after the lock: at READ COMMITTED it sees the rewards of the grant that held the lock before
  // (a count inside the locking statement would read that statement's older snapshot).
  if (ledger_.count_since(*tx, user_win, reason::kReward, day_start) >= opt_.daily_reward_cap)
    throw RuleError(429, "daily reward limit of " + std::to_string(opt_.daily_reward_cap) + " reached");
  ledger_.change(*tx, user_win, coin, amount, reason::kReward, 0);
  tx->commit();
  return {user_win, amount, coin + amount};
}

}  // namespace brawl::rules
