// The formation's "x:y" texts: the game's codec (any text, and any two floats written and read back) and the
// server's check of the texts it stores. A text the server takes reads as the same two numbers in the game.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "formation/game_helper.h"
#include "fuzz_check.h"
#include "platform/log/log.h"
#include "server/rules/validate.h"

namespace {

bool Same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

// The field mapping of a read position: any float, percentages clamped, places finite.
void Place(float x, float y) {
  using brawl::GameHelper;
  const int px = GameHelper::GetPercentageFromX(x), py = GameHelper::GetPercentageFromY(y);
  FUZZ_CHECK(px >= 0 && px <= 100 && py >= 0 && py <= 100, "a percentage outside 0..100");
  FUZZ_CHECK(std::isfinite(GameHelper::GetXInGamefromPercentage(px)), "a field place is not finite");
  const auto defender = GameHelper::GetPosInGameForBertahan(x, y);
  FUZZ_CHECK(std::isfinite(defender.x) && std::isfinite(defender.z), "a defender's place is not finite");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The codec writes a log line per call; a fuzz run keeps none (no engine: the fallback logger takes them).
  brawl::Logger::Current().SetEcho(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brawl::GameHelper;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const glm::vec2 read = GameHelper::StringToVector2(text);
  Place(read.x, read.y);
  if (auto stored = brawl::rules::parse_position(text)) {
    FUZZ_CHECK(Same(read.x, stored->first) && Same(read.y, stored->second),
               "the game reads a position the server took as other numbers");
  }

  // The writer: any two floats (the first eight bytes) read back bit for bit, and the server takes the text
  // exactly when both are finite.
  if (size >= 8) {
    float x, y;
    std::memcpy(&x, data, 4);
    std::memcpy(&y, data + 4, 4);
    const std::string written = GameHelper::Vector2ToString(x, y);
    const glm::vec2 back = GameHelper::StringToVector2(written);
    FUZZ_CHECK(Same(back.x, x) && Same(back.y, y), "a written position reads back as other numbers");
    const auto stored = brawl::rules::parse_position(written);
    FUZZ_CHECK(stored.has_value() == (std::isfinite(x) && std::isfinite(y)),
               "the server's check disagrees with the written position");
    if (stored) FUZZ_CHECK(Same(stored->first, x) && Same(stored->second, y), "the server reads other numbers");
    Place(x, y);
  }
  return 0;
}
