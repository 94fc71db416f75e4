// The attack formation: where each squad slot's attacker stood when the last countdown ended, stored as "x:y:z"
// under "pos_attack_card_<slot>", and where the next battle may put it from that.
#pragma once

#include <optional>
#include <string>

#include <glm/glm.hpp>

namespace brawl {

class Engine;

namespace attack_formation {

// "x:y:z" in the default text form of each 32-bit float.
std::string Encode(const glm::vec3& at);
// Exactly three numbers; nullopt otherwise.
std::optional<glm::vec3> Decode(const std::string& text);

// The stored text of a slot ("card" is the slot number as text, the key's suffix).
std::optional<std::string> Stored(Engine& engine, const std::string& card);
void Store(Engine& engine, const std::string& card, const std::string& pos);

// Where a stored place may put a slot's attacker: x within the field's width, y above the ground (else the spawn
// height), and never nearer the defenders than the front line (else pulled back behind it). Nullopt when nothing
// readable is stored.
std::optional<glm::vec3> Place(Engine& engine, int slot);

}  // namespace attack_formation
}  // namespace brawl
