// The game server's endpoints: path, method and the form fields in the order the client sends them.
// The client builds its requests from these and the server routes on them, so a change to the wire is made here.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace brawl::protocol {

enum class Method { Get, Post };

// Form and query field names.
namespace field {
inline constexpr const char* kEmail = "email";
inline constexpr const char* kName = "name";
inline constexpr const char* kPassword = "password";
inline constexpr const char* kPlayerId = "player_id";
inline constexpr const char* kId = "id";
inline constexpr const char* kCharacterId = "character_id";
inline constexpr const char* kPenyerangId = "penyerang_id";
inline constexpr const char* kBertahanId = "bertahan_id";
inline constexpr const char* kResult = "result";
inline constexpr const char* kSchoolId = "school_id";
// The reason a refusal (status 400 or above) gives, when its body is a JSON object.
inline constexpr const char* kError = "error";
// "card_0" ... "card_5": the squad slot fields.
inline constexpr std::array<const char*, 6> kCardSlot = {"card_0", "card_1", "card_2", "card_3", "card_4", "card_5"};
}  // namespace field

struct Endpoint {
  const char* path;  // begins with "/"; the request URL is the base URL followed by it
  Method method;
  // The fields in the order they are sent (form fields of a POST, the query field of a GET); a field the
  // caller has no value for is left out (the squad slots, "school_id").
  std::array<const char*, 7> fields{};
  // A write that needs the player's session: a 401 answer asks the client to log in again.
  bool needsSession = false;

  std::size_t fieldCount() const {
    std::size_t n = 0;
    while (n < fields.size() && fields[n]) ++n;
    return n;
  }
};

inline constexpr Endpoint kSignUp{"/players/signup", Method::Post, {field::kEmail, field::kName, field::kPassword}};
inline constexpr Endpoint kLogin{"/players/login", Method::Post, {field::kEmail, field::kPassword}};
inline constexpr Endpoint kGetPlayer{"/players/getplayer", Method::Post, {field::kPlayerId}};
// The player's id goes straight after "?id=" in the URL.
inline constexpr Endpoint kTopRank{"/players/gettoprank", Method::Get, {field::kId}};
inline constexpr Endpoint kCard{"/players/card", Method::Post, {field::kPlayerId}};
inline constexpr Endpoint kCardSubmit{"/players/card/submit/",
                                      Method::Post,
                                      {field::kCardSlot[0], field::kCardSlot[1], field::kCardSlot[2],
                                       field::kCardSlot[3], field::kCardSlot[4], field::kCardSlot[5], field::kPlayerId},
                                      true};
inline constexpr Endpoint kCharacters{"/players/getcharacters", Method::Get};
inline constexpr Endpoint kCharactersAdditional{"/players/getcharactersaddtional", Method::Post, {field::kPlayerId}};
inline constexpr Endpoint kUpgrade{
    "/players/upgradecharactersaddtional", Method::Post, {field::kPlayerId, field::kCharacterId}, true};
inline constexpr Endpoint kSchools{"/players/getschools", Method::Get};
inline constexpr Endpoint kRandomAttack{"/players/randomattack", Method::Get};
inline constexpr Endpoint kMusuhData{"/players/getmusuhdata", Method::Post, {field::kPlayerId}};
inline constexpr Endpoint kSendResult{"/players/sendresult",
                                      Method::Post,
                                      {field::kPenyerangId, field::kBertahanId, field::kResult, field::kSchoolId},
                                      true};
inline constexpr Endpoint kHistory{"/players/history", Method::Get};

// Every endpoint the server serves.
inline constexpr const Endpoint* kEndpoints[] = {
    &kSignUp,  &kLogin,   &kGetPlayer,    &kTopRank,   &kCard,       &kCardSubmit, &kCharacters, &kCharactersAdditional,
    &kUpgrade, &kSchools, &kRandomAttack, &kMusuhData, &kSendResult, &kHistory};

// Replays, beside the endpoints above (which stay as they are). An upload's body is the replay's JSON text
// (Content-Type application/json), sent with the attacker's session after the battle's result; the server ties
// it to the battle it served and settled and answers a ReplayUploaded. A replay is fetched with a GET of
// kReplayPathPrefix followed by its id, by either player of its battle only; kReplayList answers the asking
// player's replays as Items of ReplayEntry, newest first.
inline constexpr Endpoint kReplayUpload{"/replays", Method::Post, {}, true};
inline constexpr const char* kReplayPathPrefix = "/replays/";
inline constexpr Endpoint kReplayList{"/replays/mine", Method::Get, {}, true};
inline constexpr const Endpoint* kReplayEndpoints[] = {&kReplayUpload, &kReplayList};

// The formation a new squad starts with: the place of each slot on the formation field as "x:y".
inline constexpr std::array<const char*, 6> kDefaultPositions = {"264:380.005", "481:380.005", "372:208.005",
                                                                 "191:208.005", "540:208.005", "360.37:89.005"};

}  // namespace brawl::protocol
