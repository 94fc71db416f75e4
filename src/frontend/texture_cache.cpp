// Sprite and text textures: pictures loaded once by SDL2_image, texts rendered by SDL2_ttf and cached by content.
#include "frontend/texture_cache.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "frontend/assets.h"
#include "platform/log/log.h"

namespace brawl::frontend {
namespace {

// Supplies GL textures for pictures, texts and solid fills. Each picture gets a texture of its
// own, while texts are packed by Place into one square atlas that also holds the white patch, and
// fall back to their own texture when they find no room. The returned pointers lead into the
// caches, so those for texts hold only until EndFrame. Call EndFrame after the frame is drawn,
// because it may delete the atlas that queued draws refer to. A GL context must be current
// throughout, the destructor included.
constexpr int kAtlasSize = 2048;

// Copies a surface into a new texture; the caller still owns the surface. A failed conversion
// gives a texture with id 0.
Texture Upload(SDL_Surface* surface) {
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
  Texture t;
  if (!rgba) return t;
  t.size = {rgba->w, rgba->h};
  glGenTextures(1, &t.id);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Surface rows may be padded, so GL is told the real row length in pixels. It is reset to 0
  // after the upload because the setting is global and would skew later uploads such as the one in
  // MakeAtlas.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // No mipmaps are made, and GL's default minifying filter would need them.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  SDL_FreeSurface(rgba);
  return t;
}

}  // namespace

TextureCache::~TextureCache() {
  if (atlas_) glDeleteTextures(1, &atlas_);
  for (auto& [_, t] : sprites_) glDeleteTextures(1, &t.id);
  // Atlas texts share the atlas texture deleted above; only texts with their own texture are
  // deleted here.
  for (auto& [_, t] : texts_)
    if (!t.inAtlas) glDeleteTextures(1, &t.tex.id);
  for (auto& [_, f] : fonts_) TTF_CloseFont(f);
  if (TTF_WasInit()) TTF_Quit();
}

void TextureCache::MakeAtlas() {
  glGenTextures(1, &atlas_);
  glBindTexture(GL_TEXTURE_2D, atlas_);
  std::vector<unsigned char> clear(static_cast<size_t>(kAtlasSize) * kAtlasSize * 4, 0);
  // A white 4x4 patch in the corner: solid rectangles sample its middle.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) clear[(static_cast<size_t>(y) * kAtlasSize + x) * 4 + c] = 255;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kAtlasSize, kAtlasSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, clear.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Texture coordinate 2/2048 is the centre of the 4x4 patch, so linear filtering reads white
  // texels only.
  const float mid = 2.0f / kAtlasSize;
  white_ = Texture{atlas_, {1, 1}, {mid, mid, mid, mid}};
  // The shelves begin at row 8, clear of the white patch.
  shelf_ = {0, 8};
  shelfHeight_ = 0;
}

const Texture& TextureCache::White() {
  if (!atlas_) MakeAtlas();
  return white_;
}

// Fills shelves from left to right. A 100x20 text goes to (0, 8) and moves the next place to x
// 102; a text 2000 wide no longer fits there, so a new shelf opens at y 8 + 20 + 2 = 30. The
// 2-pixel gaps keep linear filtering from picking up a neighbour.
bool TextureCache::Place(int w, int h, glm::ivec2& at) {
  if (!atlas_) MakeAtlas();
  // A picture too big for even an empty atlas is refused without marking the atlas full, as
  // starting afresh would not help.
  if (atlasFull_ || w + 2 > kAtlasSize || h + 2 > kAtlasSize) return false;
  if (shelf_.x + w + 2 > kAtlasSize) {
    shelf_ = {0, shelf_.y + shelfHeight_ + 2};
    shelfHeight_ = 0;
  }
  if (shelf_.y + h + 2 > kAtlasSize) {
    atlasFull_ = true;  // emptied at the end of the frame; until then new texts get their own textures
    return false;
  }
  at = shelf_;
  shelf_.x += w + 2;
  shelfHeight_ = std::max(shelfHeight_, h);
  return true;
}

const Texture* TextureCache::Sprite(const std::string& name) {
  if (name.empty()) return nullptr;
  if (auto it = sprites_.find(name); it != sprites_.end()) return &it->second;
  if (missing_.count(name)) return nullptr;
  const auto file = FindAsset(name, {".png", ".jpg"});
  SDL_Surface* s = file.empty() ? nullptr : IMG_Load(file.string().c_str());
  if (!s) {
    missing_.insert(name);
    log_.Error("picture '" + name + "' is missing from " + AssetDir().string() + "; drawing its colour instead");
    return nullptr;
  }
  Texture t = Upload(s);
  SDL_FreeSurface(s);
  // The pointer stays valid while the cache lives: sprites are not erased, and an unordered_map
  // keeps its elements in place when it grows.
  return &(sprites_[name] = t);
}

// A failure is cached as null as well, so that size and weight is not tried again. One log line
// covers all sizes.
_TTF_Font* TextureCache::Font(int pixelSize, bool bold) {
  auto key = std::make_pair(pixelSize, bold);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  if (!TTF_WasInit() && TTF_Init() != 0) return fonts_[key] = nullptr;
  const auto file = FontFile(bold);
  TTF_Font* f = TTF_OpenFont(file.string().c_str(), pixelSize);
  if (!f && !fontMissingLogged_) {
    fontMissingLogged_ = true;
    log_.Error("font " + file.string() + " cannot be opened (" + TTF_GetError() + "); texts are not drawn");
  }
  return fonts_[key] = f;
}

const Texture* TextureCache::Text(const std::string& text, int pixelSize, bool bold, int wrapWidth, HAlign align) {
  if (text.empty() || pixelSize <= 0) return nullptr;
  pixelSize = std::min(pixelSize, 400);
  // The key holds all that shapes the picture: "24b0/0/Hi" is Hi at 24 pixels, bold, unwrapped and
  // left-aligned. The text comes last, so slashes in it cause no mix-up.
  std::string key = std::to_string(pixelSize) + (bold ? "b" : "r") + std::to_string(wrapWidth) + "/" +
                    std::to_string(static_cast<int>(align)) + "/" + text;
  if (auto it = texts_.find(key); it != texts_.end()) {
    it->second.lastUsed = frame_;
    return &it->second.tex;
  }
  TTF_Font* font = Font(pixelSize, bold);
  if (!font) return nullptr;
  // Alignment is a state of the font, which is shared by all texts of this size and weight, so it
  // is set before each rendering.
  TTF_SetFontWrappedAlign(font, align == HAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                : align == HAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                         : TTF_WRAPPED_ALIGN_CENTER);
  const SDL_Color white{255, 255, 255, 255};
  // The wrapped renderer also breaks at newlines; a width of 0 breaks only there.
  SDL_Surface* s =
      TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), white, static_cast<Uint32>(std::max(0, wrapWidth)));
  if (!s) return nullptr;
  TextEntry e;
  e.lastUsed = frame_;
  glm::ivec2 at;
  if (Place(s->w, s->h, at)) {
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
    if (rgba) {
      glBindTexture(GL_TEXTURE_2D, atlas_);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
      glTexSubImage2D(GL_TEXTURE_2D, 0, at.x, at.y, rgba->w, rgba->h, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      const float k = 1.0f / kAtlasSize;
      // A 100x20 text at (0, 8) covers u 0 to 100/2048 and v 8/2048 to 28/2048.
      e.tex = Texture{atlas_, {rgba->w, rgba->h}, {at.x * k, at.y * k, (at.x + rgba->w) * k, (at.y + rgba->h) * k}};
      e.inAtlas = true;
      SDL_FreeSurface(rgba);
    }
  }
  // Reached both when Place refused and when the conversion for the atlas failed.
  if (!e.inAtlas) e.tex = Upload(s);
  SDL_FreeSurface(s);
  return &(texts_[key] = e).tex;
}

void TextureCache::EndFrame() {
  ++frame_;
  if (atlasFull_) {
    // Start the atlas afresh: the texts still shown are placed again as they are drawn.
    for (auto it = texts_.begin(); it != texts_.end();) it = it->second.inAtlas ? texts_.erase(it) : std::next(it);
    glDeleteTextures(1, &atlas_);
    // Zero makes the next White or Place call build a new atlas.
    atlas_ = 0;
    atlasFull_ = false;
  }
  if (frame_ % 120 != 0) return;
  for (auto it = texts_.begin(); it != texts_.end();) {
    // Atlas texts are passed over, since a shelf cannot give back a single place; they leave
    // together when the atlas is full.
    if (!it->second.inAtlas && frame_ - it->second.lastUsed > 120) {
      glDeleteTextures(1, &it->second.tex.id);
      it = texts_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace brawl::frontend
