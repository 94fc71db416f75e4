// Storing and reading back the attack formation.
#include "formation/attack_formation.h"

#include <algorithm>

#include "account/pref_keys.h"
#include "formation/game_helper.h"
#include "platform/log/float_text.h"
#include "platform/store/player_prefs.h"

namespace brawl::attack_formation {
namespace {
// Keeps one text per squad slot in the player preferences and turns it back into a battle
// position. Store and Stored handle the raw text and do not check it. Place chains Stored, Decode
// and the limits below, so out-of-range numbers are corrected on each read while the stored text
// stays as it was.
constexpr float kMinX = -10.0f, kMaxX = 11.0f;
constexpr float kMinY = 5.0f, kSpawnY = 6.0f;
constexpr double kFrontZ = -23.36;  // compared in double precision, as the stored value is widened
constexpr float kPulledBackZ = -25.0f;
}  // namespace

std::string Encode(const glm::vec3& at) { return FloatText(at.x) + ":" + FloatText(at.y) + ":" + FloatText(at.z); }

std::optional<glm::vec3> Decode(const std::string& text) {
  float v[3];
  std::string::size_type start = 0;
  for (int i = 0; i < 3; ++i) {
    auto at = text.find(':', start);
    // A colon must follow the first two numbers and must not follow the third, so "1:2" and
    // "1:2:3:4" both give nullopt.
    if ((i < 2) != (at != std::string::npos)) return std::nullopt;
    if (!ParseFloat(text.substr(start, at == std::string::npos ? std::string::npos : at - start), v[i]))
      return std::nullopt;
    start = at + 1;
  }
  return glm::vec3(v[0], v[1], v[2]);
}

std::optional<std::string> Stored(Engine& engine, const std::string& card) {
  const std::string key = std::string(keys::kPosAttackCardPrefix) + card;
  if (!PlayerPrefs(engine).HasKey(key)) return std::nullopt;
  return PlayerPrefs(engine).GetString(key);
}

void Store(Engine& engine, const std::string& card, const std::string& pos) {
  PlayerPrefs(engine).SetString(std::string(keys::kPosAttackCardPrefix) + card, pos);
}

std::optional<glm::vec3> Place(Engine& engine, int slot) {
  auto stored = Stored(engine, std::to_string(slot));
  if (!stored) return std::nullopt;
  auto s = Decode(*stored);
  if (!s) return std::nullopt;
  // A y of exactly 5 counts as too low and becomes 6; a z of -20 becomes -25, while -30 is kept.
  return glm::vec3(std::clamp(s->x, kMinX, kMaxX), s->y > kMinY ? s->y : kSpawnY,
                   static_cast<double>(s->z) > kFrontZ ? kPulledBackZ : s->z);
}

}  // namespace brawl::attack_formation
