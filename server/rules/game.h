// The game server's own rules: accounts, sessions, the coin ledger, squads, upgrades, results, rewards. One class,
// its operations in a file per concern: accounts.cpp (sign-up, login, sessions), squads.cpp (squads and upgrades),
// battles.cpp (serving defenders), results.cpp (settling a result), ledger.cpp (coins), seed.cpp (first start).
#pragma once

#include <array>
#include <atomic>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/records.h"
#include "server/rules/ledger.h"
#include "server/rules/password.h"
#include "server/store/store.h"

namespace brawl::rules {

// A refused request: the HTTP status (or coin-service refusal) and a short reason for the caller.
class RuleError : public std::runtime_error {
 public:
  RuleError(int status, const std::string& reason, int retry_after_s = 0)
      : std::runtime_error(reason), status_(status), retry_after_s_(retry_after_s) {}
  int status() const { return status_; }
  int retry_after_s() const { return retry_after_s_; }  // > 0: the caller may try again after this long

 private:
  int status_, retry_after_s_;
};

struct Login {
  SignUpResponse account;
  std::string token;  // the new session's cookie value
};
struct Grant {
  int player_id = 0, amount = 0, balance = 0;
};

struct GameOptions {
  bool require_session = true;
  int starting_coins = 300;
  int upgrade_cost = 100;
  int attack_stake = 50;
  int defence_reward = 25;
  int win_reward = 100;
  int win_take = 50;
  int reward_amount = 50;
  int daily_reward_cap = 20;
  int session_ttl_s = 30 * 24 * 3600;
  int sessions_per_player = 20;
  // A result settles a battle the server served to that session: fetched defenders stay open this long.
  int battle_ttl_s = 15 * 60;
  // Settled battles per attacker within the window; past it a report is refused with 429.
  int result_cap = 30;
  int result_window_s = 10 * 60;
  // A player who just lost a defence loses no more coins for this long, and random attacks pass them by.
  int shield_s = 10 * 60;
  // Failed logins within the window, per e-mail and per client address; past either, logins wait (429).
  // An address over its limit holds only wrong passwords (429): the right one still gets in, so the players behind
  // one NAT or balancer are not locked out by someone else's guesses. Only failures for existing accounts count
  // against an address.
  int login_failures_per_account = 5;
  int login_failures_per_address = 30;
  int login_window_s = 5 * 60;
  // Sign-ups per client address within the window; past it a sign-up waits (429).
  int signups_per_address = 20;
  int signup_window_s = 10 * 60;
  bool seed = true;
  HashCost hash_cost = HashCost::Interactive;
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
};

class Game {
 public:
  Game(store::Store& store, GameOptions options);

  const GameOptions& options() const { return opt_; }

  // `address` is the client's address ("" when not known: then no per-address limit applies).
  Login signup(const std::string& email, const std::string& name, const std::string& password,
               const std::string& address = "");
  Login login(const std::string& email, const std::string& password, const std::string& address = "");
  Player player(int player_id);
  std::vector<Player> top_rank();
  Cards cards(int player_id);
  Cards submit_cards(const std::string& token, int player_id, const std::array<std::optional<int>, 6>& slots);
  std::vector<Character> characters();
  std::vector<CharacterStatus> statuses(int player_id);
  std::vector<CharacterStatus> upgrade(const std::string& token, int player_id, int character_id);
  std::vector<School> schools();
  // Someone with a squad, never the session's own player; id 0 when nobody qualifies.
  Player random_opponent(const std::string& token);
  CardsBertahan opponent(const std::string& token, int player_id);
  // The same record as its answer's JSON text, from one read of the copy kept beside the player.
  std::string opponent_json(const std::string& token, int player_id);
  Player send_result(const std::string& token, int penyerang_id, int bertahan_id, int result,
                     std::optional<int> school_id);
  std::vector<History> history();
  // One ad or share reward from the coin service; throws RuleError with the refusal.
  Grant grant_reward(int user_win, int amount, int user_lose);

  // Creates the seeded defenders and schools when the database has never been seeded.
  bool seed_if_new();
  // The player a valid session belongs to, 0 when none.
  int session_player(const std::string& token);

  // Counted by this process after the transaction commits, for the metrics.
  struct Counts {
    long long battles_served = 0;       // battles opened for an attacker (a renewed one is not counted again)
    long long results_settled = 0;      // battle results settled
    long long battles_expired = 0;      // open battles removed unreported once their time ran out
    long long battles_replaced = 0;     // open random battles removed unreported for a newer random pick
    long long battles_crowded_out = 0;  // open battles removed unreported as the oldest past a player's limit
  };
  Counts counts() const;
  // Coins moved by this process, by reason; what the ledger holds in all (every balance summed, one read).
  const Ledger& ledger() const { return ledger_; }
  std::int64_t ledger_total() { return ledger_.total(store_); }

 private:
  void require_player_session(store::Tx& tx, const std::string& token, int player_id);
  int session_player(store::Tx& tx, const std::string& token);
  std::string create_session(store::Tx& tx, int player_id);
  // Opens a battle of this session against the defender (or renews the open one); is_random marks a random pick.
  // What it opened and removed is counted once `tx` commits.
  void open_battle(store::Tx& tx, const std::string& token, int attacker, int defender, bool is_random);
  void count_battles(store::Tx& tx, std::size_t served, std::size_t expired, std::size_t replaced,
                     std::size_t crowded_out);
  // Rewrites the player's kept defender record from the tables, inside the transaction that changed them.
  void refresh_defence(store::Tx& tx, int player_id);
  std::string stamp() const;

  // A result report's stages, in order, inside its one transaction (results.cpp): the fields as sent, the open
  // battle it settles, the result cap and the defender's shield, then the coins, the history row and the school.
  struct Report;
  static void validate(const Report& report);
  void find_open_battle(store::Tx& tx, Report& report);
  void cap_and_shield(store::Tx& tx, Report& report);
  void settle(store::Tx& tx, const Report& report);

  // Attempt counts per key within a window (failed logins, sign-ups) live in the database, so every server process
  // on it counts the same attempts.
  struct CountTable {
    const char* name;
    const char* column;
  };
  static const CountTable kLoginFailures, kSignupCounts;
  struct Tally {
    int count = 0;   // attempts in the window, this one included
    int wait_s = 0;  // seconds until the window ends
  };
  // Counts one attempt for the key (a count whose window ended starts again at 1), holding the key's row to the end
  // of the transaction.
  Tally tally(store::Tx& tx, const CountTable& table, const std::string& key, int window_s);
  // Seconds until the key's count, already at `limit`, leaves its window; 0 when it is below the limit.
  int held(const CountTable& table, const std::string& key, int limit, int window_s);
  int held(store::Tx& tx, const CountTable& table, const std::string& key, int limit, int window_s);
  const std::string& decoy_hash();

  // lock_key space of a player's battles (opens and reports).
  static constexpr int kBattleLock = 1;

  store::Store& store_;
  GameOptions opt_;
  Ledger ledger_{opt_.now};
  std::atomic<long long> served_{0}, settled_{0}, expired_{0}, replaced_{0}, crowded_out_{0};
  std::once_flag decoy_once_;
  std::string decoy_hash_;
};

// Text form of a UTC time as the history and school records carry it.
std::string format_time(std::time_t t);

}  // namespace brawl::rules
