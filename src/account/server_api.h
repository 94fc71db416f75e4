// ServerApi: builds each game server request from the protocol's endpoints (URL, form fields in order) and
// the failure test every call uses.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/web_request.h"

namespace brawl::ServerApi {

// The game server's base URL followed by the path: the one place a request URL is made.
std::string Url(const std::string& path);

std::unique_ptr<WebRequest> SignUp(const std::string& email, const std::string& name, const std::string& password);
std::unique_ptr<WebRequest> Login(const std::string& email, const std::string& password);
std::unique_ptr<WebRequest> GetPlayer(int player_id);
std::unique_ptr<WebRequest> GetTopRank(int player_id);
std::unique_ptr<WebRequest> GetCards(int player_id);
// Slots without a value are left out; "player_id" comes last.
std::unique_ptr<WebRequest> SubmitCards(const std::array<std::optional<int>, 6>& slots, int player_id);
std::unique_ptr<WebRequest> GetCharacters();
std::unique_ptr<WebRequest> GetCharactersAdditional(int player_id);
std::unique_ptr<WebRequest> UpgradeCharacterAdditional(int player_id, int character_id);
std::unique_ptr<WebRequest> GetSchools();
std::unique_ptr<WebRequest> RandomAttack();
std::unique_ptr<WebRequest> GetMusuhData(int opponent_id);
// "school_id" is sent (last) only when given: game mode "school".
std::unique_ptr<WebRequest> SendResult(int penyerang_id, int bertahan_id, int result, std::optional<int> school_id);
std::unique_ptr<WebRequest> History();

// The failure test: a network error or an HTTP status of 400 or above.
bool Failed(const WebRequest& request);

// Writes the server refused for want of a live session (401) ask the engine that sent them for a login refresh.
void MarkRefreshOnUnauthorized(WebRequest& request);

}  // namespace brawl::ServerApi
