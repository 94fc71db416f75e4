// The game server's records, as client and server both read and write them: fields in wire order, the Items
// form of lists (Wrapper) and JsonHelper.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/net/json_mapper.h"

namespace brawl {

struct Player {
  int id = 0;
  std::string name;
  int coin = 0;
  static constexpr std::size_t kMaxListItems = 10;  // the top-rank list's rows
  BRAWL_JSON_FIELDS(Player, id, name, coin)
};

struct SignUpResponse {
  int id = 0;
  std::string name;
  std::string email;
  std::string password;
  int coin = 0;
  BRAWL_JSON_FIELDS(SignUpResponse, id, name, email, password, coin)
};

struct Character {
  int id = 0;
  std::string name;
  int defaultMaxHealth = 0;
  int defaultHitValue = 0;
  std::string icon;
  std::string ResourceName;
  static constexpr std::size_t kMaxListItems = 6;  // the catalog's characters
  BRAWL_JSON_FIELDS(Character, id, name, defaultMaxHealth, defaultHitValue, icon, ResourceName)
};

struct CharacterStatus {
  int id = 0;
  int player_id = 0;
  int character_id = 0;
  int defaultMaxHealth = 0;
  int defaultHitValue = 0;
  std::string status;
  int index_card = 0;
  static constexpr std::size_t kMaxListItems = 6;  // a player's upgraded characters
  BRAWL_JSON_FIELDS(CharacterStatus, id, player_id, character_id, defaultMaxHealth, defaultHitValue, status, index_card)
};

struct Cards {
  int id = 0;
  int player_id = 0;
  int card_0 = 0;
  int card_1 = 0;
  int card_2 = 0;
  int card_3 = 0;
  int card_4 = 0;
  int card_5 = 0;
  BRAWL_JSON_FIELDS(Cards, id, player_id, card_0, card_1, card_2, card_3, card_4, card_5)
};

struct Position {
  int id = 0;
  int player_id = 0;
  std::string card_0;
  std::string card_1;
  std::string card_2;
  std::string card_3;
  std::string card_4;
  std::string card_5;
  BRAWL_JSON_FIELDS(Position, id, player_id, card_0, card_1, card_2, card_3, card_4, card_5)
};

struct CardsBertahan {
  Cards cards;
  Position position;
  std::vector<CharacterStatus> characters_additional;
  std::string character_status;  // an Items-form JSON text of CharacterStatus rows
  BRAWL_JSON_FIELDS(CardsBertahan, cards, position, characters_additional, character_status)
  // The rows travel inside character_status; the reader fills characters_additional from that text.
  static constexpr const char* kNotWritten = "characters_additional";
};

struct School {
  int id = 0;
  int player_id = 0;
  std::string name;
  std::string owned_since;
  std::string player_name;
  static constexpr std::size_t kMaxListItems = 50;  // the markers a map can show
  BRAWL_JSON_FIELDS(School, id, player_id, name, owned_since, player_name)
};

struct History {
  int id = 0;
  int penyerang_id = 0;
  int bertahan_id = 0;
  int result = 0;
  std::string date;
  std::string penyerang_name;
  std::string bertahan_name;
  static constexpr std::size_t kMaxListItems = 50;  // one page of the history screen
  BRAWL_JSON_FIELDS(History, id, penyerang_id, bertahan_id, result, date, penyerang_name, bertahan_name)
};

// A kept replay as the player's replay list gives it (`kReplayList`), tied to the history row of its battle.
struct ReplayEntry {
  int id = 0;          // the replay, fetched at kReplayPathPrefix + id
  int history_id = 0;  // the History row of the battle it shows
  int penyerang_id = 0;
  int bertahan_id = 0;
  int school_id = 0;  // 0 for a random opponent
  int result = 0;     // as the history row has it
  int coins = 0;      // what the battle moved for the asking player (negative when it took coins)
  std::string date;
  std::string penyerang_name;
  std::string bertahan_name;
  static constexpr std::size_t kMaxListItems = 50;
  BRAWL_JSON_FIELDS(ReplayEntry, id, history_id, penyerang_id, bertahan_id, school_id, result, coins, date,
                    penyerang_name, bertahan_name)
};

// The answer to a replay upload.
struct ReplayUploaded {
  int id = 0;
  int history_id = 0;
  BRAWL_JSON_FIELDS(ReplayUploaded, id, history_id)
};

// Squad slot n (0 to 5) of a squad or formation record; throws std::out_of_range for any other n.
int& CardSlot(Cards& cards, int n);
int CardSlot(const Cards& cards, int n);
std::string& PositionSlot(Position& position, int n);
const std::string& PositionSlot(const Position& position, int n);

// The Items form of a list answer: {"Items": [ ... ]}.
template <class T>
struct Wrapper {
  std::vector<T> Items;
  BRAWL_JSON_FIELDS(Wrapper, Items)
};

struct JsonHelper {
  // Throws JsonMappingError for a text that is not an object, a bare array included.
  template <class T>
  static std::vector<T> FromJson(std::string_view text) {
    return brawl::FromJson<Wrapper<T>>(text).Items;
  }
};

}  // namespace brawl
