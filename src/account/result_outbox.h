// The result outbox: every battle result is written to the preference store (in the data directory) before it
// is sent, and leaves it only once the server has settled it or has said it never will. A result the server
// did not answer stays and goes out again at the next start, when any later request is answered, or when the
// player asks for it (GameManager::RetryPendingResults).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/time/routine.h"

namespace brawl {

class Engine;

// One result as "/players/sendresult" carries it, with the ticket that names it in the outbox.
struct PendingResult {
  int ticket = 0;
  int penyerang_id = 0;
  int bertahan_id = 0;
  int result = 0;
  std::optional<int> school_id;
};

// What became of one sending of a result.
enum class ResultFate {
  Settled,  // the server took it and answered with the player
  Kept,     // no answer (network, server error, busy): still in the outbox
  Dropped,  // the server will never take it (its battle expired, or it was refused): out of the outbox
};

struct ResultReport {
  ResultFate fate = ResultFate::Kept;
  bool mirrored = false;  // the answer's player was mirrored into the store
  std::string reason;     // why it was kept or dropped, for the player
};

namespace outbox {

// Preference key of the outbox: one line per result, "ticket penyerang bertahan result school" (school -1
// when the result has none).
inline constexpr const char* kKey = "result_outbox";

// Adds the result (its ticket is set here) and returns it; the store has it before this returns.
PendingResult Put(Engine& engine, PendingResult result);
void Take(Engine& engine, int ticket);
std::vector<PendingResult> Pending(Engine& engine);
bool Has(Engine& engine, int ticket);
// The result is being sent right now.
bool Sending(Engine& engine, int ticket);

// Sends one result from the outbox and settles its fate: the answer's player is mirrored and the result
// taken out; a refusal that can never succeed (409: the battle is no longer open; any other 4xx but 401 and
// 429) takes it out with the reason; anything else keeps it and raises "need_refresh". Runs as a child of
// the awaiting routine: `co_await outbox::Deliver(engine(), r, report);`.
Routine Deliver(Engine& engine, PendingResult result, ResultReport& report);

// What the player is told.
inline constexpr const char* kKeptMessage =
    "The server did not answer, so your battle result is kept on this device. It is sent as soon as the server "
    "answers again (press Retry to send it now).";
inline constexpr const char* kDroppedPrefix = "Your battle result was not counted: ";
inline constexpr const char* kExpiredReason =
    "the server no longer had the battle open (it expired or was already settled)";
inline constexpr const char* kDeliveredMessage = "Your kept battle result was delivered.";

}  // namespace outbox
}  // namespace brawl
