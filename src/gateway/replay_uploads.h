// Replay uploads: a battle's replay goes to the server once the battle's result has settled there, never
// before and never for a result the server did not take. The replays of settled battles are listed under one
// preference key, with what became of their upload; a failed upload stays queued and goes out again later
// (when the server next answers a request), quietly: the player is never told or kept waiting.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brawl {
class Engine;
}

namespace brawl::replay_uploads {

// Preference key: one line per reported battle's replay, "status settled_at history_id replay_id attacker
// defender result ticket file" (status w waiting for the result with that outbox ticket to settle, q queued,
// u uploaded, x refused by the server; settled_at in seconds since 1970 on this device's clock; the ids 0 until the
// server has named them; the file's path runs to the end of the line).
inline constexpr const char* kKey = "replay_uploads";
// At most this many lines are kept (the oldest go first), as many as the replay shelf keeps by default.
inline constexpr std::size_t kMaxEntries = 50;
// After a failed upload the queue waits at least this long before it tries again.
inline constexpr double kRetrySeconds = 30;

struct Entry {
  char status = 'q';
  long settledAt = 0;
  int historyId = 0, replayId = 0;
  int attacker = 0, defender = 0, result = 0;  // defender 0: a random battle, reported without its defender
  int ticket = 0;                              // the result's in the outbox, while it waits for it
  std::string file;
};

std::vector<Entry> Entries(Engine& engine);

// The battle controller has kept the replay of the battle just decided (who attacked whom, and its result): it
// waits there for that battle's result to be put in the result outbox.
void Recorded(Engine& engine, const std::filesystem::path& file, int attacker, int defender, int result);
// The result outbox has put the result with `ticket`: when the replay waiting is that battle's (the same
// attacker, defender and result), it is listed to wait for that result. Claimed once.
void Claim(Engine& engine, int ticket, int attacker, int defender, int result);
// The result with `ticket` has settled on the server: its replay is queued and sent.
void Settled(Engine& engine, int ticket);
// The server will never count the result with `ticket`: its replay stays on the shelf only.
void Dropped(Engine& engine, int ticket);
// Sends every queued replay not already on its way, unless the last failure is less than kRetrySeconds old
// (`now` sends regardless) or the stored player's session is being renewed or has lapsed.
void SendQueued(Engine& engine, bool now = false);
// Uploads on their way.
int InFlight(Engine& engine);

}  // namespace brawl::replay_uploads
