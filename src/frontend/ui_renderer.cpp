// Canvas drawing: rectangles, pictures, filled bars, texts, input fields, canvas-group fades and mask clipping,
// in tree pre-order per canvas and canvases by sorting order.
#include "frontend/ui_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "frontend/texture_cache.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/ui/event_system.h"

namespace brawl::frontend {
namespace {

// Turns the canvases into one list of coloured, textured triangles and draws it in runs. Build
// clears the list, adds the world canvases and then the screen canvases; Overlay may add a line on
// top, and Draw uploads and paints the result. Everything passes through Quad, which starts a new
// command when the texture or clip_ changes, so the order of calls is the order of painting.
// Positions are in pixels with y upwards. Init must succeed before Draw, and Build must come
// before Overlay because it sets textures_.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
uniform vec2 screen;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = uv;
  vColor = color;
  gl_Position = vec4(pos / screen * 2.0 - 1.0, 0.0, 1.0);
})";

// White texels take on the vertex colour unchanged, which is how solid shapes and white-rendered
// texts get theirs.
const char* kFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D tex;
out vec4 outColor;
void main() { outColor = texture(tex, vUv) * vColor; })";

// Rectangles are x, y, width, height, and a negative width means no clipping. (0, 0, 100, 50) with
// (80, 40, 50, 50) gives (80, 40, 20, 10). Without overlap the size is 0, not negative, so
// "nothing visible" is never taken for "no clip".
glm::ivec4 Intersect(glm::ivec4 a, glm::ivec4 b) {
  if (a.z < 0) return b;
  if (b.z < 0) return a;
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.z, b.x + b.z), y1 = std::min(a.y + a.w, b.y + b.w);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Adding 0.5 rounds to the nearest step: 0.5 becomes 128.
std::uint8_t Byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

HAlign HorizontalOf(TextAnchor a) {
  switch (a) {
    case TextAnchor::UpperLeft:
    case TextAnchor::MiddleLeft:
    case TextAnchor::LowerLeft:
      return HAlign::Left;
    case TextAnchor::UpperRight:
    case TextAnchor::MiddleRight:
    case TextAnchor::LowerRight:
      return HAlign::Right;
    default:
      return HAlign::Center;
  }
}
// 0 lower, 1 middle, 2 upper
int VerticalOf(TextAnchor a) {
  switch (a) {
    case TextAnchor::UpperLeft:
    case TextAnchor::UpperCenter:
    case TextAnchor::UpperRight:
      return 2;
    case TextAnchor::LowerLeft:
    case TextAnchor::LowerCenter:
    case TextAnchor::LowerRight:
      return 0;
    default:
      return 1;
  }
}

}  // namespace

UiRenderer::~UiRenderer() {
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
}

// The vertex array remembers the attribute layout and its buffer, so Draw only has to bind it. On
// failure it returns false before any buffer is made, with the reason in `why`.
bool UiRenderer::Init(std::string& why) {
  if (!program_.Build(kVertex, kFragment, why)) return false;
  screenUniform_ = program_.Uniform("screen");
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
  glEnableVertexAttribArray(2);
  // The colour bytes are normalised, so 255 reaches the shader as 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, rgba)));
  glBindVertexArray(0);
  return true;
}

void UiRenderer::Quad(const UIRect& r, glm::vec4 uv, glm::vec4 color, unsigned texture) {
  if (color.a <= 0.002f || r.width <= 0 || r.height <= 0) return;
  // An empty clip hides everything, so no vertices are spent on it.
  if (clip_.z >= 0 && (clip_.z == 0 || clip_.w == 0)) return;
  // Only the last command can be extended. Joining an earlier one with the same texture would save
  // a draw but change what covers what.
  if (commands_.empty() || commands_.back().texture != texture || commands_.back().clip != clip_)
    commands_.push_back({texture, clip_, static_cast<int>(vertices_.size()), 0});
  const std::uint8_t c[4] = {Byte(color.r), Byte(color.g), Byte(color.b), Byte(color.a)};
  auto v = [&](float x, float y, float u, float w) { vertices_.push_back({x, y, u, w, {c[0], c[1], c[2], c[3]}}); };
  // uv: u0, v0 at the top-left of the picture, u1, v1 at its bottom-right (pictures are stored top row first).
  const float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  // The lower edge y0 takes v1 (uv.w), because screen y grows upwards while pictures are stored
  // from the top row down.
  v(x0, y0, uv.x, uv.w);
  v(x1, y0, uv.z, uv.w);
  v(x1, y1, uv.z, uv.y);
  v(x0, y0, uv.x, uv.w);
  v(x1, y1, uv.z, uv.y);
  v(x0, y1, uv.x, uv.y);
  commands_.back().count += 6;
}

void UiRenderer::DrawImage(const Image& image, const UIRect& rect, glm::vec4 tint) {
  const std::string& name = image.sprite ? image.sprite->name : image.spriteName;
  const Texture* tex = textures_->Sprite(name);
  UIRect r = rect;
  glm::vec4 uv(0, 0, 1, 1);
  if (tex && image.preserveAspect && tex->size.x > 0 && tex->size.y > 0) {
    const float aspect = static_cast<float>(tex->size.x) / tex->size.y;
    // A square picture in a 200x100 box: 2 is above 1, so it is drawn 100 wide and moved 50 to the
    // right. A box too tall for its picture is centred vertically in the same way.
    if (r.width / r.height > aspect) {
      const float w = r.height * aspect;
      r.x += (r.width - w) / 2;
      r.width = w;
    } else {
      const float h = r.width / aspect;
      r.y += (r.height - h) / 2;
      r.height = h;
    }
  }
  // Width and picture are cut by the same share, so a bar is revealed from the left and not
  // squeezed: 0.25 of a 200-pixel bar shows its first 50 pixels. Setting uv.z to the share works
  // because a sprite fills its whole texture.
  if (image.type == ImageType::Filled) {
    r.width *= image.fillAmount();
    uv.z = image.fillAmount();
  }
  // Without a picture the image becomes a plain rectangle in its own colour.
  if (!tex) {
    Quad(r, textures_->White().uv, image.color * tint, textures_->White().id);
    return;
  }
  Quad(r, uv, image.color * tint, tex->id);
}

// Finds the largest tried size at which the text fits its box, with a pixel of tolerance. Size 30
// steps through 27, 24, 21 and 18, and stops at 60% of the start but not below 6; at that size the
// text may still overflow. Each size tried goes through the text cache, so repeating the search
// next frame renders nothing new while the entries last.
const Texture* FitText(TextureCache& textures, const std::string& text, const UIRect& box, int pixelSize, bool bold,
                       bool wrap, TextAnchor anchor, int* usedSize) {
  const HAlign h = HorizontalOf(anchor);
  const int wrapWidth = wrap ? std::max(1, static_cast<int>(box.width)) : 0;
  const int smallest = std::max(6, pixelSize * 6 / 10);
  int px = pixelSize;
  const Texture* tex = textures.Text(text, px, bold, wrapWidth, h);
  while (tex && px > smallest &&
         (static_cast<float>(tex->size.x) > box.width + 1 || static_cast<float>(tex->size.y) > box.height + 1)) {
    px = std::max(smallest, px * 9 / 10);
    tex = textures.Text(text, px, bold, wrapWidth, h);
  }
  if (usedSize) *usedSize = px;
  return tex;
}

void UiRenderer::DrawText(const std::string& text, const UIRect& r, glm::vec4 color, int pixelSize, bool bold,
                          bool wrap, TextAnchor anchor, float* widthOut) {
  const HAlign h = HorizontalOf(anchor);
  const Texture* tex = FitText(*textures_, text, r, pixelSize, bold, wrap, anchor);
  // Written before the early return, so the caller gets 0 when there is nothing to draw.
  if (widthOut) *widthOut = tex ? static_cast<float>(tex->size.x) : 0.0f;
  if (!tex) return;
  const float w = static_cast<float>(tex->size.x), hgt = static_cast<float>(tex->size.y);
  const float x = h == HAlign::Left ? r.x : h == HAlign::Right ? r.x + r.width - w : r.x + (r.width - w) / 2;
  const int v = VerticalOf(anchor);
  const float y = v == 0 ? r.y : v == 2 ? r.y + r.height - hgt : r.y + (r.height - hgt) / 2;
  // The quad has the exact size of the text's picture, and whole-pixel positions keep the linear
  // filter from blurring the letters.
  Quad({std::round(x), std::round(y), w, hgt}, tex->uv, color, tex->id);
}

// Draws one object and then its children, passing down the faded alpha. The children come later
// and so lie on top of their parent.
void UiRenderer::Element(GameObject& o, float alpha, float scale, double seconds) {
  if (!o.activeSelf() || o.destroyRequested()) return;
  // Group alphas multiply down the tree: 0.5 inside 0.5 gives 0.25. A group with
  // ignoreParentGroups starts again from its own alpha.
  if (auto* g = o.GetComponent<CanvasGroup>(); g && g->enabled())
    alpha = g->ignoreParentGroups ? g->alpha : alpha * g->alpha;
  // Returning here leaves out the children as well.
  if (alpha <= 0.002f) return;
  auto* rt = o.GetComponent<RectTransform>();
  const glm::ivec4 savedClip = clip_;
  if (rt) {
    const UIRect r = ScreenRect(*rt);
    glm::vec4 tint(1.0f);
    // The button's tint reaches the image only; the text below takes just the alpha.
    if (auto* b = o.GetComponent<Button>(); b && b->enabled()) tint = b->CurrentTint();
    tint.a *= alpha;
    if (auto* img = o.GetComponent<Image>(); img && img->enabled()) DrawImage(*img, r, tint);
    if (auto* t = o.GetComponent<Text>(); t && t->enabled() && !t->text.empty())
      DrawText(t->text, r, t->color * glm::vec4(1, 1, 1, alpha), static_cast<int>(std::lround(t->fontSize * scale)),
               t->bold, t->wrap, t->alignment);
    if (auto* f = o.GetComponent<InputField>(); f && f->enabled()) {
      const float pad = 14.0f * scale;
      const UIRect inner{r.x + pad, r.y, std::max(0.0f, r.width - 2 * pad), r.height};
      // Half the field's height, at most 40 scaled units and at least 8 pixels: a field 60 high at
      // scale 1 gets 30.
      const int px = std::max(8, static_cast<int>(std::lround(std::min(r.height * 0.5f, 40.0f * scale))));
      const bool empty = f->text.empty();
      const glm::vec4 ink = empty ? glm::vec4(0.45f, 0.45f, 0.5f, alpha) : glm::vec4(0.08f, 0.08f, 0.1f, alpha);
      float width = 0;
      const glm::ivec4 before = clip_;
      // DrawText shrinks a long entry only to its smallest size; what still sticks out is cut off
      // at the field's edge.
      clip_ = Intersect(
          clip_, {static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height)});
      DrawText(empty ? f->placeholder : f->text, inner, ink, px, false, false, TextAnchor::MiddleLeft, &width);
      // The caret blinks twice a second after the typed text.
      if (f->focused() && std::fmod(seconds, 1.0) < 0.6) {
        // In an empty field the caret stands at the start, not after the placeholder.
        const float cx = inner.x + (empty ? 0.0f : width) + 2;
        Quad({cx, r.y + r.height * 0.2f, std::max(2.0f, 2.0f * scale), r.height * 0.6f}, textures_->White().uv,
             {0.1f, 0.1f, 0.15f, alpha}, textures_->White().id);
      }
      clip_ = before;
    }
    // The mask is set after the object's own drawing, so it limits the children and not the object
    // itself. Nested masks narrow each other.
    if (auto* m = o.GetComponent<RectMask>(); m && m->enabled())
      clip_ = Intersect(clip_, {static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)),
                                static_cast<int>(std::ceil(r.width)), static_cast<int>(std::ceil(r.height))});
  }
  for (Transform* c : o.transform().children()) Element(c->gameObject(), alpha, scale, seconds);
  // Restored so that the mask does not reach the siblings.
  clip_ = savedClip;
}

// The limits grow with the window: at 1440 lines they are 0.9 and 2.8, so a bar keeps the same
// share of the screen.
float ReadableScale(float pixelsPerUnit, int screenHeight) {
  // At 720 lines: a 100-unit health bar stays between 45 and 140 pixels wide.
  const float lines = static_cast<float>(screenHeight) / 720.0f;
  return std::clamp(pixelsPerUnit, 0.45f * lines, 1.4f * lines);
}

// Draws one direct child of a world canvas, the one at index `layer`; deeper descendants are not
// drawn. At depth z the view is 2 * z * tan(fov / 2) world units high. With 90 degrees, z 5 and
// 720 lines that is 10 units, or 72 pixels each, and at 0.01 world units per layout unit the scale
// is 0.72.
void UiRenderer::WorldCanvas(GameObject& canvasObject, const Camera& camera, glm::ivec2 screen, int layer) {
  const auto* canvas = canvasObject.GetComponent<Canvas>();
  const glm::vec3 p = camera.WorldToScreenPoint(canvasObject.transform().position());
  // Skips canvases behind the camera or too near, before the depth is used as a divisor.
  if (p.z <= camera.nearClipPlane) return;
  // Pixels per layout unit at this depth.
  const float perUnit = ReadableScale(
      canvas->worldUnitsPerPixel * screen.y / (2.0f * p.z * std::tan(glm::radians(camera.fieldOfView) / 2)), screen.y);
  const auto& children = canvasObject.transform().children();
  // Canvases may have fewer children than the deepest one Build counted.
  if (layer >= static_cast<int>(children.size())) return;
  {
    GameObject& o = children[static_cast<size_t>(layer)]->gameObject();
    if (!o.activeSelf() || o.destroyRequested()) return;
    auto* rt = o.GetComponent<RectTransform>();
    if (!rt) return;
    const UIRect local = rt->RectIn({canvas->pixelRect.width, canvas->pixelRect.height});
    // The canvas is centred on its projected point: at scale 0.72 the left edge of a canvas 100
    // wide lies 36 pixels left of p.x.
    const UIRect r{p.x + (local.x - canvas->pixelRect.width / 2) * perUnit,
                   p.y + (local.y - canvas->pixelRect.height / 2) * perUnit, local.width * perUnit,
                   local.height * perUnit};
    if (auto* img = o.GetComponent<Image>(); img && img->enabled()) DrawImage(*img, r, glm::vec4(1.0f));
    // Labels in the world (names over map markers) scale with the distance like the pictures.
    if (auto* t = o.GetComponent<Text>(); t && t->enabled() && !t->text.empty()) {
      const int px = static_cast<int>(std::lround(t->fontSize * perUnit));
      // Labels that would come out under 6 pixels are left out.
      if (px >= 6) DrawText(t->text, r, t->color, px, t->bold, false, t->alignment, nullptr);
    }
  }
}

void UiRenderer::Build(Engine& engine, TextureCache& textures, const Camera* camera, glm::ivec2 screen,
                       double seconds) {
  // Overlay uses this pointer later, so the cache must outlive both calls.
  textures_ = &textures;
  vertices_.clear();
  commands_.clear();
  clip_ = {0, 0, -1, -1};
  if (camera) {
    struct Bar {
      GameObject* o;
      float depth;
    };
    std::vector<Bar> bars;
    for (auto& o : engine.objects()) {
      if (o->destroyRequested() || !o->activeInHierarchy()) continue;
      if (auto* c = o->GetComponent<Canvas>(); c && c->enabled() && c->renderMode == RenderMode::WorldSpace)
        bars.push_back({o.get(), camera->WorldToScreenPoint(o->transform().position()).z});
    }
    // Farthest first, so that within a layer nearer bars cover farther ones.
    std::sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.depth > b.depth; });
    // Layer by layer (every bar's back, then every bar), so each layer is one draw whatever the number of bars.
    size_t layers = 0;
    for (const Bar& b : bars) layers = std::max(layers, b.o->transform().children().size());
    for (size_t layer = 0; layer < layers; ++layer)
      for (const Bar& b : bars) WorldCanvas(*b.o, *camera, screen, static_cast<int>(layer));
  }
  auto& events = engine.Service<EventSystem>();
  // Runs before the loop below reads each canvas's scaleFactor.
  events.FitCanvases();
  for (Canvas* c : events.CanvasesInOrder()) Element(c->gameObject(), 1.0f, c->scaleFactor, seconds);
}

// Adds a line of text on a dark strip at the top left, above all that Build queued.
void UiRenderer::Overlay(const std::string& text, glm::ivec2 screen) {
  clip_ = {0, 0, -1, -1};
  const int px = std::max(12, screen.y / 45);
  // The strip's width is estimated at 0.62 of the text size per byte: ten characters at 24 pixels
  // give about 165 with the margins. A text that turns out wider is shrunk by FitText.
  const UIRect strip{6, static_cast<float>(screen.y) - px * 1.6f - 6, px * 0.62f * static_cast<float>(text.size()) + 16,
                     px * 1.6f};
  Quad(strip, textures_->White().uv, {0.0f, 0.0f, 0.0f, 0.6f}, textures_->White().id);
  DrawText(text, {strip.x + 8, strip.y, strip.width - 16, strip.height}, {1.0f, 1.0f, 0.6f, 1.0f}, px, false, false,
           TextAnchor::MiddleLeft);
}

// Equal digests mean, barring collisions, the same geometry and draw runs. Textures count by id
// alone, so a change of pixels under the same id does not show.
std::uint64_t UiRenderer::Digest() const {
  // FNV-1a over the vertices and the draws (texture and clip of each run).
  std::uint64_t h = 1469598103934665603ull;
  auto add = [&h](const void* data, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  if (!vertices_.empty()) add(vertices_.data(), vertices_.size() * sizeof(Vertex));
  for (const Command& c : commands_) {
    add(&c.texture, sizeof c.texture);
    add(&c.clip, sizeof c.clip);
    // The first vertex of a run needs no hashing, as it is the sum of the counts before it.
    add(&c.count, sizeof c.count);
  }
  return h;
}

void UiRenderer::Draw(glm::ivec2 screen) {
  drawCalls_ = 0;
  if (vertices_.empty()) return;
  // Painting order alone decides what is on top, so the depth test must be off.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that the target's alpha builds up as coverage; with GL_SRC_ALPHA
  // there too, the source alpha would be squared.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(program_.id());
  glUniform2f(screenUniform_, static_cast<float>(screen.x), static_cast<float>(screen.y));
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vertex)), vertices_.data(),
               GL_STREAM_DRAW);
  for (const Command& c : commands_) {
    // Scissor boxes count from the lower left like the layout, so the clip is passed on as it is.
    if (c.clip.z >= 0) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(c.clip.x, c.clip.y, c.clip.z, c.clip.w);
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    glBindTexture(GL_TEXTURE_2D, c.texture);
    glDrawArrays(GL_TRIANGLES, c.first, c.count);
    ++drawCalls_;
  }
  // Left on, the last clip would also cut whatever is drawn or cleared next.
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
}

}  // namespace brawl::frontend
