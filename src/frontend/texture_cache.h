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
  glm::ivec2 size{0};        // in pixels
  glm::vec4 uv{0, 0, 1, 1};  // u0, v0 (top-left), u1, v1 (bottom-right) of the picture within the texture
};

enum class HAlign { Left, Center, Right };

class TextureCache {
 public:
  explicit TextureCache(Logger& log) : log_(log) {}
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The white patch solid shapes are drawn with; it shares the text atlas, so rectangles and texts batch.
  const Texture& White();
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
    bool inAtlas = false;
  };
  _TTF_Font* Font(int pixelSize, bool bold);
  void MakeAtlas();
  // A place for a w x h picture in the atlas; false when it is full for this frame.
  bool Place(int w, int h, glm::ivec2& at);
  Logger& log_;
  unsigned atlas_ = 0;
  Texture white_;
  glm::ivec2 shelf_{0};  // next free x, y of the current shelf
  int shelfHeight_ = 0;
  bool atlasFull_ = false;
  std::unordered_map<std::string, Texture> sprites_;
  std::set<std::string> missing_;
  std::map<std::pair<int, bool>, _TTF_Font*> fonts_;
  std::unordered_map<std::string, TextEntry> texts_;
  std::uint64_t frame_ = 0;
  bool fontMissingLogged_ = false;
};

}  // namespace brawl::frontend
