// UiRenderer: draws every screen-space canvas and the world-space bars as one vertex list per frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "frontend/gl_program.h"
#include "platform/ui/widgets.h"

namespace brawl {
class Engine;
class Camera;
class GameObject;
}  // namespace brawl

namespace brawl::frontend {

class TextureCache;
struct Texture;

// Pixels per layout unit of a world-space canvas (health bars, names over the map's markers): its size in
// perspective, held within a band set by the screen's height, so far ones stay readable and near ones small.
float ReadableScale(float pixelsPerUnit, int screenHeight);

// A text as it is drawn in a box: at its pixel size, or smaller, a step at a time, until it fits the box (wrapped
// at the box's width when `wrap`); never below 60 % of the size asked, so a text too long for any box still reads.
// Null for an empty text.
const Texture* FitText(TextureCache& textures, const std::string& text, const UIRect& box, int pixelSize, bool bold,
                       bool wrap, TextAnchor anchor, int* usedSize = nullptr);

class UiRenderer {
 public:
  UiRenderer() = default;
  ~UiRenderer();
  UiRenderer(const UiRenderer&) = delete;
  UiRenderer& operator=(const UiRenderer&) = delete;

  bool Init(std::string& why);
  // Builds this frame's list: the world-space canvases seen by the camera, then the screen canvases in order.
  void Build(Engine& engine, TextureCache& textures, const Camera* camera, glm::ivec2 screen, double seconds);
  // Adds a line of text on a dark strip in the top-left corner, over everything (the frame-time readout).
  void Overlay(const std::string& text, glm::ivec2 screen);
  // A digest of the built list: equal digests draw the same pixels (an idle screen need not be drawn again).
  std::uint64_t Digest() const;
  // Sends the list in one buffer and issues its draws (one per texture or clip change).
  void Draw(glm::ivec2 screen);
  int drawCalls() const { return drawCalls_; }
  int vertexCount() const { return static_cast<int>(vertices_.size()); }

 private:
  struct Vertex {
    float x, y, u, v;
    std::uint8_t rgba[4];
  };
  struct Command {
    unsigned texture;
    glm::ivec4 clip;  // x, y, width, height in pixels; width < 0: no clip
    int first, count;
  };
  void Quad(const UIRect& r, glm::vec4 uv, glm::vec4 color, unsigned texture);
  void Element(GameObject& o, float alpha, float scale, double seconds);
  void WorldCanvas(GameObject& canvasObject, const Camera& camera, glm::ivec2 screen, int layer);
  void DrawImage(const Image& image, const UIRect& r, glm::vec4 tint);
  void DrawText(const std::string& text, const UIRect& r, glm::vec4 color, int pixelSize, bool bold, bool wrap,
                TextAnchor anchor, float* widthOut = nullptr);

  GlProgram program_;
  unsigned vao_ = 0, vbo_ = 0;
  int screenUniform_ = -1;
  TextureCache* textures_ = nullptr;
  std::vector<Vertex> vertices_;
  std::vector<Command> commands_;
  glm::ivec4 clip_{0, 0, -1, -1};
  int drawCalls_ = 0;
};

}  // namespace brawl::frontend
