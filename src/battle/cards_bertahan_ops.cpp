// CardsBertahan operations.
#include "battle/cards_bertahan_ops.h"

#include <string>
#include <vector>

#include "formation/game_helper.h"
#include "platform/log/log.h"

namespace brawl {
namespace {

// Both numbers of an "x:y" text, strictly; false when it does not hold two numbers.
bool DecodePosition(const std::string& text, glm::vec2& out) {
  // The text is cut at its first two colons and whatever follows the second is ignored, so "3:4:9"
  // gives 3 and 4.
  auto colon = text.find(':');
  if (colon == std::string::npos) return false;
  auto next = text.find(':', colon + 1);
  std::string x = text.substr(0, colon);
  std::string y = text.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
  // x is written before y is tried, so after a false result out may be half changed and must not
  // be used; GetPosisiBertahanInGame then overwrites both numbers.
  return ParseFloat(x, out.x) && ParseFloat(y, out.y);
}

// The result refers into p, so it holds only while that record lives.
const std::string& StoredPosition(const Position& p, int slot) {
  switch (slot) {
    case 0:
      return p.card_0;
    case 2:
      return p.card_2;
    case 3:
      return p.card_3;
    case 4:
      return p.card_4;
    case 5:
      return p.card_5;
    default:
      return p.card_1;
  }
}

}  // namespace

// Run this before GetAdditionalAttack, which searches the decoded rows and does not read the text.
// The new list replaces the old one, so a second call adds no duplicates.
void InitCharacterStatus(CardsBertahan& record) {
  // No readable upgrade rows: every defender keeps its template's weapon damage.
  if (auto rows = TryFromJson<Wrapper<CharacterStatus>>(record.character_status))
    record.characters_additional = std::move(rows->Items);
}

int GetAdditionalAttack(const CardsBertahan& record, int charID) {
  for (const auto& row : record.characters_additional)
    if (row.character_id == charID) return row.defaultHitValue;
  return 0;
}

int GetCharIdFromCard(const CardsBertahan& record, int idcard) {
  Log::Info("GetCharIdFromCard " + std::to_string(idcard));
  // An index outside 0 to 5 yields character id 1 itself, not the id held in card_1.
  int ret = 1;
  switch (idcard) {
    case 0:
      ret = record.cards.card_0;
      break;
    case 1:
      ret = record.cards.card_1;
      break;
    case 2:
      ret = record.cards.card_2;
      break;
    case 3:
      ret = record.cards.card_3;
      break;
    case 4:
      ret = record.cards.card_4;
      break;
    case 5:
      ret = record.cards.card_5;
      break;
    default:
      break;
  }
  Log::Info("GetCharIdFromCard " + std::to_string(idcard) + " ret " + std::to_string(ret));
  return ret;
}

glm::vec3 GetPosisiBertahanInGame(const CardsBertahan& record, int idcard) {
  // Settled once so that the stored text and the default share an index: 7 becomes 1, and if
  // card_1 does not decode, default position 1 is used.
  const int slot = idcard >= 0 && idcard <= 5 ? idcard : 1;
  glm::vec2 pos;
  if (!DecodePosition(StoredPosition(record.position, slot), pos))
    pos = GameHelper::StringToVector2(GameHelper::GetDefaultPos(slot));
  glm::vec3 out = GameHelper::GetPosInGameForBertahan(pos.x, pos.y);
  if (idcard != 1) Log::Info("GetPosisiBertahanInGame " + FloatText(out.x) + " " + FloatText(out.y));
  return out;
}

}  // namespace brawl
