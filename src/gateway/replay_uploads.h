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

// Preference key: one line per settled battle's replay, "status settled_at history_id replay_id attacker
// defender result file" (status q queued, u uploaded, x refused by the server; settled_at in seconds since 1970 on
// this device's clock; the ids 0 until the server has named them; the file's path runs to the end of the line).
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
  std::string file;
};

std::vector<Entry> Entries(Engine& engine);

// The battle controller has kept the replay of the battle just decided (who attacked whom, and its result): it
// waits there for that battle's result to be put in the result outbox.
void Recorded(Engine& engine, const std::filesystem::path& file, int attacker, int defender, int result);
// The replay file waiting for the result being put (the same attacker, defender and result), claimed once; empty
// when none waits for it.
std::string Claim(Engine& engine, int attacker, int defender, int result);
// The result that replay shows has settled on the server: it is queued and sent.
void Settled(Engine& engine, const std::string& file, int attacker, int defender, int result);
// Sends every queued replay not already on its way, unless the last failure is less than kRetrySeconds old
// (`now` sends regardless) or the stored player's session is being renewed or has lapsed.
void SendQueued(Engine& engine, bool now = false);
// Uploads on their way.
int InFlight(Engine& engine);

}  // namespace brawl::replay_uploads
