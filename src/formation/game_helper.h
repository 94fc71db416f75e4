// Formation positions: the "x:y" text, the default places, and the mapping onto the battle field.
#pragma once

#include <string>

#include <glm/glm.hpp>

#include "platform/log/float_text.h"

namespace brawl {

class Engine;

// Stateless; every operation reads only its arguments and, for the player's saved places, the engine's preference
// store.
class GameHelper {
 public:
  static glm::vec2 StringToVector2(const std::string& val);
  static std::string Vector2ToString(float x, float y);
  static int GetPercentageFromX(float val);
  static int GetPercentageFromY(float val);
  static float GetXInGamefromPercentage(int percent);
  static float GetZInGamefromPercentage(int percent);
  static std::string GetDefaultPos(int index);
  static glm::vec2 getPositionCard(Engine& engine, int indexCard);
  static glm::vec3 getPositionCardInGame(Engine& engine, int index);
  static glm::vec3 GetPosInGameForBertahan(float posisi2Dx, float posisi2Dy);
};

// Strict decimal parse of a whole text; false when it is not a number.
bool ParseFloat(const std::string& text, float& out);

}  // namespace brawl
