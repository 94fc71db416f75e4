// Position codec and field mapping. Arithmetic is 32-bit float throughout, as the stored texts expect.
#include "formation/game_helper.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <vector>

#include "platform/log/log.h"
#include "platform/store/player_prefs.h"
#include "protocol/endpoints.h"

namespace brawl {
namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Float to 32-bit integer by truncation, saturating; +inf lands on the smallest value and NaN on 0,
// which is what the stored percentages were computed with.
int TruncateToInt(float a) {
  if (std::isnan(a)) return 0;
  if (std::isinf(a)) return INT_MIN;
  if (a >= 2147483648.0f) return INT_MAX;
  if (a < -2147483648.0f) return INT_MIN;
  return static_cast<int>(a);
}

int Percentage(float val, float origin, float span) {
  float a = (val - origin) / span * 100.0f;
  int p = TruncateToInt(a);
  if (p < 0) return 5;
  if (p > 100) return 95;
  return p;
}

}  // namespace

bool ParseFloat(const std::string& text, float& out) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (*first == '+') ++first;  // from_chars takes no plus sign; stored texts may carry one
  auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && ptr == last;
}

glm::vec2 GameHelper::StringToVector2(const std::string& val) {
  Log::Info("StringToVector2 " + val);
  if (val.find(':') == std::string::npos) {
    Log::Info("StringToVector2 return defaul value ");
    return {0, 0};
  }
  auto parts = Split(val, ':');
  Log::Info("StringToVector2  success");
  float x = 0, y = 0;
  if (parts.size() < 2 || !ParseFloat(parts[0], x) || !ParseFloat(parts[1], y)) {
    Log::Info("ERROR  parse");
    return {0, 0};
  }
  return {x, y};
}

std::string GameHelper::Vector2ToString(float x, float y) { return FloatText(x) + ":" + FloatText(y); }

int GameHelper::GetPercentageFromX(float val) { return Percentage(val, 156.0f, 406.0f); }
int GameHelper::GetPercentageFromY(float val) { return Percentage(val, 130.0f, 240.0f); }

float GameHelper::GetXInGamefromPercentage(int percent) {
  const float a = static_cast<float>(percent) * 16.94f / 100.0f;
  const float result = a - 7.77f;
  Log::Info("GetXInGamefromPercentage " + std::to_string(percent) + " result " + FloatText(result) + " a " +
            FloatText(a));
  return result;
}

float GameHelper::GetZInGamefromPercentage(int percent) { return static_cast<float>(percent) * 11.0f / 100.0f - 47.0f; }

std::string GameHelper::GetDefaultPos(int index) {
  Log::Info("GetDefaultPos " + std::to_string(index));
  if (index < 0 || index > 5) return "";
  return protocol::kDefaultPositions[static_cast<std::size_t>(index)];
}

glm::vec2 GameHelper::getPositionCard(Engine& engine, int indexCard) {
  if (!PlayerPrefs(engine).HasKey("custom_pos")) return StringToVector2(GetDefaultPos(indexCard));
  glm::vec2 saved = StringToVector2(PlayerPrefs(engine).GetString("char_position_" + std::to_string(indexCard)));
  Log::Info("custom_pos " + FloatText(saved.x) + ":" + FloatText(saved.y));
  if (saved.x == 0.0f) {
    Log::Info("failed parse the pos");
    return StringToVector2(GetDefaultPos(indexCard));
  }
  return saved;
}

glm::vec3 GameHelper::getPositionCardInGame(Engine& engine, int index) {
  glm::vec2 f = getPositionCard(engine, index);
  int px = GetPercentageFromX(f.x);
  Log::Info(std::to_string(index) + " GetPercentageFromX " + std::to_string(px));
  // The drawing's y is measured with the x rule too: the field drawing is square.
  int pz = GetPercentageFromX(f.y);
  return {GetXInGamefromPercentage(px), 7.0f, static_cast<float>(pz) * 11.0f / 100.0f - 47.0f};
}

glm::vec3 GameHelper::GetPosInGameForBertahan(float posisi2Dx, float posisi2Dy) {
  int px = GetPercentageFromX(posisi2Dx);
  int pz = GetPercentageFromX(posisi2Dy);
  // The defenders' formation is the attackers' moved 37 units up the field, not mirrored.
  return {GetXInGamefromPercentage(px), 7.0f, static_cast<float>(pz) * 11.0f / 100.0f - 47.0f + 37.0f};
}

}  // namespace brawl
