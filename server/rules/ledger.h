// The coin ledger: every balance change writes its ledger row beside the new balance, and what moved is tallied by
// reason once the transaction that moved it commits.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/store/store.h"

namespace brawl::rules {

// Ledger reasons: every balance change carries one of these.
namespace reason {
inline constexpr const char* kSignupGrant = "signup_grant";
inline constexpr const char* kSeedGrant = "seed_grant";
inline constexpr const char* kAttackStake = "attack_stake";
inline constexpr const char* kAttackWin = "attack_win";
inline constexpr const char* kDefenceLoss = "defence_loss";
inline constexpr const char* kDefenceWin = "defence_win";
inline constexpr const char* kUpgrade = "upgrade";
inline constexpr const char* kReward = "reward";
}  // namespace reason

class Ledger {
 public:
  // `now` is the rules' clock; it must outlive the ledger.
  explicit Ledger(const std::function<std::time_t()>& now);

  // Moves the player's balance from `current` by `delta` and writes the ledger row, `ref` naming what it pays for
  // (a history row, a character, 0). 402 below zero, 409 past the 32-bit range. Tallied once `tx` commits.
  void change(store::Tx& tx, int player_id, int current, int delta, const char* why, int ref);
  // Ledger rows of this reason for the player written at or after `since` (a time text as format_time writes).
  std::int64_t count_since(store::Tx& tx, int player_id, const char* why, const std::string& since);
  // Every player's balance summed: what the ledger holds in all, from one read of the database.
  std::int64_t total(store::Store& store) const;

  // Coins moved by this process's committed transactions for one reason, credited or debited.
  struct Moved {
    std::string reason;
    bool credit = true;
    long long coins = 0;  // never negative: the direction says which way
  };
  // By reason and direction; each known reason is there from the start (at 0) in the direction it moves coins.
  std::vector<Moved> moved() const;

 private:
  void tally(const std::string& why, int delta);

  const std::function<std::time_t()>& now_;
  mutable std::mutex mu_;
  std::map<std::pair<std::string, bool>, long long> moved_;  // (reason, credit) -> coins
};

}  // namespace brawl::rules
