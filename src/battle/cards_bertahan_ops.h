// Operations on the opponent record CardsBertahan: its upgrade rows, its squad slots and its stored positions.
#pragma once

#include <glm/glm.hpp>

#include "protocol/records.h"

namespace brawl {

// Fills characters_additional from the character_status text; a text that is not an Items list leaves it as it was.
void InitCharacterStatus(CardsBertahan& record);
// defaultHitValue of the first upgrade row of the character, 0 when there is none.
int GetAdditionalAttack(const CardsBertahan& record, int charID);
// Character id in the opponent's slot idcard (0..5); 1 for any other index.
int GetCharIdFromCard(const CardsBertahan& record, int idcard);
// Defender battle position of the opponent's stored position number idcard (any other index reads card_1).
// A stored text that does not decode places the defender at the default position of the same index.
glm::vec3 GetPosisiBertahanInGame(const CardsBertahan& record, int idcard);

}  // namespace brawl
