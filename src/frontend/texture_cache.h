// TextureCache: GL textures for sprites (from the asset folder) and rendered texts (SDL2_ttf), kept across frames.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include <glm/glm.hpp>

struct _TTF_Font;

namespace brawl {
class Logger;
}

namespace brawl::frontend {

struct Texture {
  unsigned id = 0;
  glm::ivec2 size{0};
};

enum class HAlign { Left, Center, Right };

class TextureCache {
 public:
  explicit TextureCache(Logger& log) : log_(log) {}
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The 1x1 white texture solid shapes are drawn with.
  unsigned white();
  // The sprite's picture, or null when it has none (its absence is logged once).
  const Texture* Sprite(const std::string& name);
  // A text drawn white (tinted when drawn), wrapped at wrapWidth pixels when above 0. Null for empty text.
  const Texture* Text(const std::string& text, int pixelSize, bool bold, int wrapWidth, HAlign align);
  // Frees texts not used for a while (call once a frame).
  void EndFrame();
  int textCount() const { return static_cast<int>(texts_.size()); }

 private:
  struct TextEntry {
    Texture tex;
    std::uint64_t lastUsed = 0;
  };
  _TTF_Font* Font(int pixelSize, bool bold);
  Logger& log_;
  unsigned white_ = 0;
  std::unordered_map<std::string, Texture> sprites_;
  std::set<std::string> missing_;
  std::map<std::pair<int, bool>, _TTF_Font*> fonts_;
  std::unordered_map<std::string, TextEntry> texts_;
  std::uint64_t frame_ = 0;
  bool fontMissingLogged_ = false;
};

}  // namespace brawl::frontend
