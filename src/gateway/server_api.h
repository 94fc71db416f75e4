// ServerApi: builds each game server request from the protocol's endpoints (URL, form fields in order) and
// the failure test every call uses.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/web_request.h"

namespace brawl {
class Engine;
}

namespace brawl::ServerApi {

// The Content-Type of a replay upload's body.
inline constexpr const char* kJsonContentType = "application/json";

// The engine's game server base URL followed by the path: the one place a request URL is made.
std::string Url(Engine& engine, const std::string& path);

std::unique_ptr<WebRequest> SignUp(Engine& engine, const std::string& email, const std::string& name,
                                   const std::string& password);
std::unique_ptr<WebRequest> Login(Engine& engine, const std::string& email, const std::string& password);
std::unique_ptr<WebRequest> GetPlayer(Engine& engine, int player_id);
std::unique_ptr<WebRequest> GetTopRank(Engine& engine, int player_id);
std::unique_ptr<WebRequest> GetCards(Engine& engine, int player_id);
// Slots without a value are left out; "player_id" comes last.
std::unique_ptr<WebRequest> SubmitCards(Engine& engine, const std::array<std::optional<int>, 6>& slots, int player_id);
std::unique_ptr<WebRequest> GetCharacters(Engine& engine);
std::unique_ptr<WebRequest> GetCharactersAdditional(Engine& engine, int player_id);
std::unique_ptr<WebRequest> UpgradeCharacterAdditional(Engine& engine, int player_id, int character_id);
std::unique_ptr<WebRequest> GetSchools(Engine& engine);
std::unique_ptr<WebRequest> RandomAttack(Engine& engine);
std::unique_ptr<WebRequest> GetMusuhData(Engine& engine, int opponent_id);
// "school_id" is sent (last) only when given: game mode "school".
std::unique_ptr<WebRequest> SendResult(Engine& engine, int penyerang_id, int bertahan_id, int result,
                                       std::optional<int> school_id);
std::unique_ptr<WebRequest> History(Engine& engine);
// The replays beside them: an upload's body is the replay's JSON text as written; the list is the player's own
// replays; a replay is fetched by the id the list gives.
std::unique_ptr<WebRequest> UploadReplay(Engine& engine, std::string replayText);
std::unique_ptr<WebRequest> ReplayList(Engine& engine);
std::unique_ptr<WebRequest> GetReplay(Engine& engine, int replay_id);

// The failure test: a network error or an HTTP status of 400 or above.
bool Failed(const WebRequest& request);

// Writes the server refused for want of a live session (401) ask the engine that sent them for a login refresh.
void MarkRefreshOnUnauthorized(WebRequest& request);

// Whether the request is a write that needs the player's session (its path is such an endpoint's).
bool NeedsSession(Engine& engine, const WebRequest& request);
// Whether the request picks an opponent or fetches the defenders of a battle: the server opens the battle
// for the session it comes with, so it needs a live one as much as the result that settles it.
bool OpensBattle(Engine& engine, const WebRequest& request);
// A request not yet sent with the same method, URL and form as `request`: the same write once more.
std::unique_ptr<WebRequest> Again(const WebRequest& request);
// When a session answer (sign-up, login) sets the session, the moment it lapses by the server's own word
// (its Max-Age) is kept under keys::kSessionExpiresAt; a session without a lifetime drops that key.
void NoteSessionLifetime(WebRequest& request);
// Whether the engine holds a session for its game server that has not lapsed: false when there is none, when
// it was set by another server address, or when its lifetime is over (or ends within `marginS` seconds).
bool SessionUsable(Engine& engine, long marginS = 10);

}  // namespace brawl::ServerApi
