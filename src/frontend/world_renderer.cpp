// Meshes of the primitive shapes, per-frame instance lists, and the lit, depth-tested, instanced draws.
#include "frontend/world_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/core/engine.h"
#include "platform/render/animator.h"
#include "platform/render/camera.h"
#include "platform/render/sprite_renderer.h"

namespace brawl::frontend {
namespace {

// Draws the scene's sprites and mesh parts as instanced primitive shapes, lit by one sun with a
// shadow map. Init must succeed first, with a GL context current; it builds the programs, one mesh
// per shape and the shadow target. Draw sorts the active objects' parts into opaque, blended and
// ground-shadow lists, then ShadowPass renders some opaque lists from the sun without emptying
// them. The colour pass then sends the lists through Flush, which clears them for the next frame.
// Mesh builders, Upload and the shaders share one layout: seven floats per vertex at locations 0
// to 2, instance data at 3 to 8.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in float edge;
layout(location = 3) in mat4 model;
layout(location = 7) in vec4 color;
layout(location = 8) in float unlit;
uniform mat4 viewProj;
uniform vec3 eye;
uniform mat4 lightViewProj;
out vec4 vLight;
out vec3 vNormal;
out vec4 vColor;
out float vEdge;
out float vUnlit;
out float vDistance;
void main() {
  vec4 world = model * vec4(pos, 1.0);
  vDistance = length(world.xyz - eye);
  vLight = lightViewProj * world;
  vNormal = mat3(model) * normal;
  vColor = color;
  vEdge = edge;
  vUnlit = unlit;
  gl_Position = viewProj * world;
})";

// Fog starts at distance 110, reaches 0.5 at 190 and stops at 0.85 from 246 on. Unlit parts skip
// sun and shadow, and their alpha falls with the square of edge: at edge 0.5, three quarters
// remain. Points outside the shadow map stay fully sunlit, and the small bias keeps a surface from
// shadowing itself through depth rounding.
const char* kFragment = R"(#version 330 core
in vec3 vNormal;
in vec4 vColor;
in float vEdge;
in float vUnlit;
in float vDistance;
in vec4 vLight;
uniform sampler2DShadow shadowMap;
uniform vec3 lightDir;
uniform vec3 lightColor;
uniform vec3 ambient;
uniform vec3 fogColor;
out vec4 outColor;
void main() {
  // Far things fade into the sky, so the horizon is soft.
  float fog = clamp((vDistance - 110.0) / 160.0, 0.0, 0.85);
  if (vUnlit > 0.5) {
    outColor = vec4(mix(vColor.rgb, fogColor, fog), vColor.a * (1.0 - vEdge * vEdge));
    return;
  }
  vec3 n = normalize(vNormal);
  float diffuse = max(dot(n, -lightDir), 0.0);
  // Sun shadow from the shadow map, softened over four neighbouring texels.
  vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
  if (p.x > 0.0 && p.x < 1.0 && p.y > 0.0 && p.y < 1.0 && p.z < 1.0) {
    float texel = 1.0 / float(textureSize(shadowMap, 0).x);
    float bias = 0.0015;
    float sun = 0.0;
    sun += texture(shadowMap, vec3(p.xy + vec2(-0.5, -0.5) * texel, p.z - bias));
    sun += texture(shadowMap, vec3(p.xy + vec2(0.5, -0.5) * texel, p.z - bias));
    sun += texture(shadowMap, vec3(p.xy + vec2(-0.5, 0.5) * texel, p.z - bias));
    sun += texture(shadowMap, vec3(p.xy + vec2(0.5, 0.5) * texel, p.z - bias));
    diffuse *= 0.25 * sun;
  }
  // A little light from the sky on faces turned up keeps the shadowed sides readable.
  float sky = 0.5 + 0.5 * n.y;
  vec3 lit = vColor.rgb * (ambient * (0.7 + 0.3 * sky) + lightColor * diffuse);
  outColor = vec4(mix(lit, fogColor, fog), vColor.a);
})";

// Uses the same locations for position and model as the main vertex shader, so the meshes' vertex
// arrays serve both passes unchanged.
const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 pos;
layout(location = 3) in mat4 model;
uniform mat4 lightViewProj;
void main() { gl_Position = lightViewProj * model * vec4(pos, 1.0); })";

// Nothing is output because the shadow framebuffer has no colour attachment; depth is written by
// the fixed pipeline.
const char* kDepthFragment = R"(#version 330 core
void main() {})";

constexpr int kShadowSize = 1024;

using V = std::vector<float>;
// Appends one vertex as position, normal and edge. Upload cuts the list into groups of seven, so a
// change of layout here must also be made to its stride, offsets and map key.
void Push(V& v, glm::vec3 p, glm::vec3 n, float edge = 0) { v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, edge}); }

// A unit cube about the origin, from -0.5 to 0.5 on each axis, with separate corners per face so
// that the shading stays flat.
V BoxMesh() {
  V v;
  const glm::vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (glm::vec3 n : normals) {
    // The helper axis must not be parallel to the normal, or the cross product is zero; hence x
    // for the top and bottom faces. For n = (1,0,0), a is y and b is z, so p0 is (0.5, -0.5,
    // -0.5).
    const glm::vec3 a = std::abs(n.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    const glm::vec3 b = glm::cross(n, a);
    const glm::vec3 c = n * 0.5f;
    const glm::vec3 p0 = c - a * 0.5f - b * 0.5f, p1 = c + a * 0.5f - b * 0.5f, p2 = c + a * 0.5f + b * 0.5f,
                    p3 = c - a * 0.5f + b * 0.5f;
    for (glm::vec3 p : {p0, p1, p2, p0, p2, p3}) Push(v, p, n);
  }
  return v;
}

// A sphere of radius r, stretched: the upper half moved up by `up`, the lower half down by it (a capsule).
V RoundMesh(float r, float stretch) {
  // With r and stretch both 0.5, the capsule runs from y = -1 to 1: two units high and one wide.
  // Each quad of the ring grid gives two triangles.
  V v;
  const int rings = 8, segs = 12;
  auto at = [&](int i, int j, glm::vec3& p, glm::vec3& n) {
    // Ring 0 is the top pole and ring 8 the bottom one. Segment 12 comes back to the angle of
    // segment 0, which closes the surface.
    const float th = 3.14159265f * i / rings, ph = 6.2831853f * j / segs;
    n = {std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
    p = n * r;
    p.y += n.y >= 0 ? stretch : -stretch;
    // On the equator the cosine leaves only a rounding remainder; this drops it, so the row lies
    // exactly on an end of the straight part.
    if (i == rings / 2) p.y = n.y >= 0 ? stretch : -stretch;
  };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segs; ++j) {
      glm::vec3 p[4], n[4];
      at(i, j, p[0], n[0]);
      at(i + 1, j, p[1], n[1]);
      at(i + 1, j + 1, p[2], n[2]);
      at(i, j + 1, p[3], n[3]);
      for (int k : {0, 1, 2, 0, 2, 3}) Push(v, p[k], n[k]);
    }
  // A plain sphere has stretch 0, where this wall would have no height.
  if (stretch > 0) {
    // The straight middle.
    for (int j = 0; j < segs; ++j) {
      const float a0 = 6.2831853f * j / segs, a1 = 6.2831853f * (j + 1) / segs;
      const glm::vec3 n0(std::cos(a0), 0, std::sin(a0)), n1(std::cos(a1), 0, std::sin(a1));
      const glm::vec3 lo(0, -stretch, 0), hi(0, stretch, 0);
      for (auto [p, n] : {std::pair{n0 * r + lo, n0},
                          {n1 * r + lo, n1},
                          {n1 * r + hi, n1},
                          {n0 * r + lo, n0},
                          {n1 * r + hi, n1},
                          {n0 * r + hi, n0}})
        Push(v, p, n);
    }
  }
  return v;
}

// Radius 0.5 and y from -1 to 1, so a part's size.y is half its height, unlike for a box.
V CylinderMesh() {
  V v;
  const int segs = 14;
  for (int j = 0; j < segs; ++j) {
    const float a0 = 6.2831853f * j / segs, a1 = 6.2831853f * (j + 1) / segs;
    const glm::vec3 n0(std::cos(a0), 0, std::sin(a0)), n1(std::cos(a1), 0, std::sin(a1));
    const glm::vec3 lo(0, -1, 0), hi(0, 1, 0);
    for (auto [p, n] : {std::pair{n0 * 0.5f + lo, n0},
                        {n1 * 0.5f + lo, n1},
                        {n1 * 0.5f + hi, n1},
                        {n0 * 0.5f + lo, n0},
                        {n1 * 0.5f + hi, n1},
                        {n0 * 0.5f + hi, n0}})
      Push(v, p, n);
    // The caps repeat the rim positions with a vertical normal. Upload compares normals too, so
    // rim and wall corners stay separate and the edge looks hard.
    for (float y : {1.0f, -1.0f}) {
      const glm::vec3 n(0, y, 0);
      Push(v, {0, y, 0}, n);
      Push(v, n0 * 0.5f + glm::vec3(0, y, 0), n);
      Push(v, n1 * 0.5f + glm::vec3(0, y, 0), n);
    }
  }
  return v;
}

// A 1 by 1 square in the x-z plane facing up; Draw also turns it upright for sprites.
V PlaneMesh() {
  V v;
  const glm::vec3 n(0, 1, 0);
  for (glm::vec3 p : {glm::vec3(-0.5f, 0, -0.5f), glm::vec3(0.5f, 0, 0.5f), glm::vec3(0.5f, 0, -0.5f),
                      glm::vec3(-0.5f, 0, -0.5f), glm::vec3(-0.5f, 0, 0.5f), glm::vec3(0.5f, 0, 0.5f)})
    Push(v, p, n);
  return v;
}

// A flat disc of diameter 1 whose edge value rises from 0 at the centre to 1 at the rim. The
// fragment shader turns that into a soft fade for unlit instances, which gives the ground shadows
// their blurred border.
V DiscMesh() {
  V v;
  const int segs = 24;
  for (int j = 0; j < segs; ++j) {
    const float a0 = 6.2831853f * j / segs, a1 = 6.2831853f * (j + 1) / segs;
    Push(v, {0, 0, 0}, {0, 1, 0}, 0);
    Push(v, {std::cos(a1) * 0.5f, 0, std::sin(a1) * 0.5f}, {0, 1, 0}, 1);
    Push(v, {std::cos(a0) * 0.5f, 0, std::sin(a0) * 0.5f}, {0, 1, 0}, 1);
  }
  return v;
}

}  // namespace

// Also the fog colour given to the shader, so distant things melt into the background only where
// that has the same colour.
const glm::vec3 kSky(0.53f, 0.72f, 0.88f);

// Maps world space to clip space from the camera's position and rotation; its scale is left out.
glm::mat4 ViewProjection(const Camera& camera) {
  const glm::mat4 world =
      glm::translate(glm::mat4(1.0f), camera.transform().position()) * glm::mat4_cast(camera.transform().rotation());
  // The camera looks along its own +z, while glm::perspective expects -z in front, so z is negated
  // after the inverse: a point 5 units ahead goes from z = 5 to -5. This mirrors the triangle
  // winding, which matters if face culling is ever turned on.
  const glm::mat4 view = glm::scale(glm::mat4(1.0f), {1, 1, -1}) * glm::inverse(world);
  const glm::mat4 proj =
      glm::perspective(glm::radians(camera.fieldOfView), camera.aspect(), camera.nearClipPlane, camera.farClipPlane);
  return proj * view;
}

// The GL context must still be current here, so this object has to go before the window. Names
// still at zero are skipped, which covers an Init that failed early.
WorldRenderer::~WorldRenderer() {
  if (shadowFbo_) glDeleteFramebuffers(1, &shadowFbo_);
  if (shadowMap_) glDeleteTextures(1, &shadowMap_);
  for (Mesh& m : meshes_) {
    if (m.vbo) glDeleteBuffers(1, &m.vbo);
    if (m.ibo) glDeleteBuffers(1, &m.ibo);
    if (m.instanceVbo) glDeleteBuffers(1, &m.instanceVbo);
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
  }
}

void WorldRenderer::Upload(Shape shape, const std::vector<float>& triangles) {
  Mesh& m = meshes_[static_cast<size_t>(shape)];
  // Shared corners are stored once and drawn by index: far fewer vertices to shade per instance.
  std::vector<float> vertices;
  std::vector<unsigned> indices;
  // Corners merge only when all seven floats are equal. A box arrives as 36 corners and leaves as
  // 24 vertices, four per face, with 36 indices.
  std::map<std::array<float, 7>, unsigned> seen;
  for (size_t i = 0; i + 7 <= triangles.size(); i += 7) {
    std::array<float, 7> v;
    std::copy(triangles.begin() + static_cast<long>(i), triangles.begin() + static_cast<long>(i) + 7, v.begin());
    // If the corner is already known, emplace changes nothing and returns the entry with the
    // earlier index.
    auto [it, added] = seen.emplace(v, static_cast<unsigned>(vertices.size() / 7));
    if (added) vertices.insert(vertices.end(), v.begin(), v.end());
    indices.push_back(it->second);
  }
  // Despite its name this holds the number of indices, which is what glDrawElementsInstanced
  // takes.
  m.vertexCount = static_cast<int>(indices.size());
  glGenVertexArrays(1, &m.vao);
  glBindVertexArray(m.vao);
  glGenBuffers(1, &m.vbo);
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
               GL_STATIC_DRAW);
  glGenBuffers(1, &m.ibo);
  // The vertex array records this binding, so it must be made while m.vao is bound and not undone
  // before the array is unbound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(unsigned)), indices.data(),
               GL_STATIC_DRAW);
  const GLsizei stride = 7 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
  glGenBuffers(1, &m.instanceVbo);
  // glVertexAttribPointer captures the array buffer bound at the time of the call, so this must
  // come after attributes 0 to 2 and before 3 to 8. The buffer gets its data in Flush.
  glBindBuffer(GL_ARRAY_BUFFER, m.instanceVbo);
  const GLsizei is = sizeof(Instance);
  // A mat4 attribute takes four locations, one per 16-byte column, here 3 to 6. A divisor of 1
  // advances it once per instance instead of once per vertex.
  for (int c = 0; c < 4; ++c) {
    glEnableVertexAttribArray(3 + c);
    glVertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, is,
                          reinterpret_cast<void*>(offsetof(Instance, model) + c * 16));
    glVertexAttribDivisor(3 + c, 1);
  }
  glEnableVertexAttribArray(7);
  glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, is, reinterpret_cast<void*>(offsetof(Instance, color)));
  glVertexAttribDivisor(7, 1);
  glEnableVertexAttribArray(8);
  glVertexAttribPointer(8, 1, GL_FLOAT, GL_FALSE, is, reinterpret_cast<void*>(offsetof(Instance, unlit)));
  glVertexAttribDivisor(8, 1);
  glBindVertexArray(0);
}

bool WorldRenderer::Init(std::string& why) {
  if (!program_.Build(kVertex, kFragment, why)) return false;
  viewProj_ = program_.Uniform("viewProj");
  lightDir_ = program_.Uniform("lightDir");
  lightColor_ = program_.Uniform("lightColor");
  ambient_ = program_.Uniform("ambient");
  eye_ = program_.Uniform("eye");
  fogColor_ = program_.Uniform("fogColor");
  Upload(Shape::Box, BoxMesh());
  Upload(Shape::Sphere, RoundMesh(0.5f, 0.0f));
  Upload(Shape::Capsule, RoundMesh(0.5f, 0.5f));
  Upload(Shape::Cylinder, CylinderMesh());
  Upload(Shape::Plane, PlaneMesh());
  Upload(Shape::Disc, DiscMesh());
  if (!depthProgram_.Build(kDepthVertex, kDepthFragment, why)) return false;
  depthViewProj_ = depthProgram_.Uniform("lightViewProj");
  lightViewProj_ = program_.Uniform("lightViewProj");
  glGenTextures(1, &shadowMap_);
  glBindTexture(GL_TEXTURE_2D, shadowMap_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Makes a lookup return the result of a depth comparison, as sampler2DShadow requires; with
  // linear filtering the neighbouring results are blended, which softens shadow edges.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glGenFramebuffers(1, &shadowFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMap_, 0);
  // With no colour attachment, draw and read buffers must be off for the framebuffer to count as
  // complete in GL 3.3. Both are state of the bound framebuffer.
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // The window's framebuffer is bound again before the result is examined, so a failure does not
  // leave the shadow target bound.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete) {
    why = "the shadow map's framebuffer is incomplete";
    return false;
  }
  return true;
}

// Uploads the list and draws it in one call. With keep set, the list survives for the colour pass
// and its instances are not counted yet, so they count once although both passes add to
// drawCalls_.
void WorldRenderer::Flush(Shape shape, std::vector<Instance>& list, bool keep) {
  if (list.empty()) return;
  Mesh& m = meshes_[static_cast<size_t>(shape)];
  glBindVertexArray(m.vao);
  glBindBuffer(GL_ARRAY_BUFFER, m.instanceVbo);
  // Fresh storage for each upload lets the driver keep the previous contents for draws still in
  // flight, such as the shadow pass's.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.size() * sizeof(Instance)), list.data(), GL_STREAM_DRAW);
  glDrawElementsInstanced(GL_TRIANGLES, m.vertexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(list.size()));
  ++drawCalls_;
  if (keep) return;
  instances_ += static_cast<int>(list.size());
  list.clear();
}

// Renders sun depth and returns the matrix that the colour pass needs to look it up. It expects
// dir to be of unit length and depth writes to be on, because glClear obeys the depth mask.
glm::mat4 WorldRenderer::ShadowPass(const Camera& camera, glm::vec3 dir) {
  // The sun's view covers the ground around where the camera looks.
  const glm::vec3 eye = camera.transform().position(), forward = camera.transform().forward();
  glm::vec3 focus = eye + forward * 35.0f;
  // When looking down, the focus is where the view ray meets height 6, at most 60 units away. From
  // eye height 26 with forward.y = -0.5 that is 20 / 0.5 = 40 units. The threshold keeps the
  // divisor away from zero.
  if (forward.y < -0.05f) focus = eye + forward * std::min(60.0f, (eye.y - 6.0f) / -forward.y);
  // lookAt needs an up vector that is not parallel to the view, so a nearly vertical sun uses z
  // instead of y.
  const glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
  // The view is a 76-unit square around the focus, seen from 100 units back along the light. Near
  // 1 and far 220 cover 99 units before the focus and 120 behind it.
  const glm::mat4 lightViewProj =
      glm::ortho(-38.0f, 38.0f, -38.0f, 38.0f, 1.0f, 220.0f) * glm::lookAt(focus - dir * 100.0f, focus, up);
  // The map has its own size, so the caller's viewport is saved here and put back after the pass.
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
  glViewport(0, 0, kShadowSize, kShadowSize);
  glClear(GL_DEPTH_BUFFER_BIT);
  glUseProgram(depthProgram_.id());
  glUniformMatrix4fv(depthViewProj_, 1, GL_FALSE, glm::value_ptr(lightViewProj));
  // Planes, discs and blended parts are left out, so they receive sun shadows but cast none in the
  // map.
  for (Shape s : {Shape::Box, Shape::Sphere, Shape::Capsule, Shape::Cylinder})
    Flush(s, opaque_[static_cast<size_t>(s)], true);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  return lightViewProj;
}

void WorldRenderer::Draw(Engine& engine, const Camera& camera) {
  drawCalls_ = instances_ = 0;
  const double now = engine.time().time();
  // Defaults for a scene without a Light. The direction is the way the light travels, which is why
  // the shader negates it.
  glm::vec3 lightDir(-0.4f, -1.0f, 0.5f), lightColor(0.7f), ambient(0.34f, 0.37f, 0.44f);
  if (auto* light = engine.FindObjectOfType<Light>()) {
    lightDir = light->direction;
    lightColor = light->color * light->intensity;
    ambient = light->ambient;
  }
  for (auto& o : engine.objects()) {
    if (o->destroyRequested() || !o->activeInHierarchy()) continue;
    const auto& comps = o->components();
    // A flat picture (a tile, a highlight) is a plane turned into its object's x-y plane, unlit.
    for (auto& c : comps)
      if (auto* sp = dynamic_cast<SpriteRenderer*>(c.get()); sp && sp->enabled()) {
        // The size is applied first, in the plane's x and z; the quarter turn about x then carries
        // z into y, so size.y becomes the height. Alpha below 0.999 selects the blended list.
        const glm::mat4 model = o->transform().localToWorldMatrix() *
                                glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(1, 0, 0)) *
                                glm::scale(glm::mat4(1.0f), {sp->size.x, 1.0f, sp->size.y});
        (sp->color.a < 0.999f ? blended_ : opaque_)[static_cast<size_t>(Shape::Plane)].push_back(
            {model, sp->color, 1.0f});
      }
    bool any = false;
    for (auto& c : comps)
      if (dynamic_cast<MeshRenderer*>(c.get())) {
        any = true;
        break;
      }
    // Objects without a mesh part stop here, before any pose is computed for them.
    if (!any) continue;
    const glm::mat4 objectToWorld = o->transform().localToWorldMatrix();
    Pose pose;
    if (auto* an = o->GetComponent<Animator>()) pose = poser_.PoseOf(*an, now);
    // The top of the right arm, handed to PartMatrix; it stays at zero without such a part. A box
    // reaches half its size.y above its centre, a capsule or cylinder the full size.y: with offset
    // y = 1, a box of 0.6 and a capsule of 0.3 both give 1.3.
    glm::vec3 shoulder(0.0f);
    for (auto& c : comps)
      if (auto* r = dynamic_cast<MeshRenderer*>(c.get()); r && r->part == BodyPart::ArmRight)
        shoulder = r->offset + glm::vec3(0, r->shape == Shape::Box ? r->size.y * 0.5f : r->size.y, 0);
    for (auto& c : comps) {
      auto* r = dynamic_cast<MeshRenderer*>(c.get());
      if (!r || !r->enabled()) continue;
      // Read from right to left: scale the unit shape, rotate it, then move it to its offset. The
      // pose matrix comes between this and the object's own matrix, so it acts in the object's
      // space.
      const glm::mat4 local = glm::translate(glm::mat4(1.0f), r->offset) * glm::mat4_cast(r->rotation) *
                              glm::scale(glm::mat4(1.0f), r->size);
      const glm::mat4 model = objectToWorld * PartMatrix(pose, *r, shoulder) * local;
      const Instance inst{model, r->color, r->unlit ? 1.0f : 0.0f};
      (r->color.a < 0.999f ? blended_ : opaque_)[static_cast<size_t>(r->shape)].push_back(inst);
      if (r->castShadow) {
        // The pose is not applied here, so the ground shadow stays under the part's resting place
        // while the part is animated.
        const glm::vec3 centre = glm::vec3(objectToWorld * glm::vec4(r->offset, 1.0f));
        const glm::vec3 scale = o->transform().lossyScale();
        // Disc diameter is 1.6 times the wider horizontal side: a part of 0.5 by 0.3 at scale 1
        // gets 0.8.
        const float d = std::max(r->size.x * scale.x, r->size.z * scale.z) * 1.6f;
        const float bottom = o->transform().position().y + 0.03f;
        shadows_.push_back(
            {glm::translate(glm::mat4(1.0f), {centre.x, bottom, centre.z}) * glm::scale(glm::mat4(1.0f), {d, 1, d}),
             {0.02f, 0.03f, 0.05f, 0.35f},
             1.0f});
      }
    }
  }
  poser_.EndFrame();

  // State is set in full before ShadowPass, which relies on depth testing and depth writes.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  const glm::vec3 dir = glm::normalize(lightDir);
  const glm::mat4 lightViewProj = ShadowPass(camera, dir);
  // ShadowPass leaves its depth program in use, so the main program has to be bound before its
  // uniforms are set.
  glUseProgram(program_.id());
  glUniformMatrix4fv(viewProj_, 1, GL_FALSE, glm::value_ptr(ViewProjection(camera)));
  glUniformMatrix4fv(lightViewProj_, 1, GL_FALSE, glm::value_ptr(lightViewProj));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, shadowMap_);
  glUniform1i(program_.Uniform("shadowMap"), 0);
  glUniform3f(lightDir_, dir.x, dir.y, dir.z);
  glUniform3f(lightColor_, lightColor.x, lightColor.y, lightColor.z);
  glUniform3f(ambient_, ambient.x, ambient.y, ambient.z);
  const glm::vec3 eye = camera.transform().position();
  glUniform3f(eye_, eye.x, eye.y, eye.z);
  glUniform3f(fogColor_, kSky.r, kSky.g, kSky.b);
  // Solid parts go first and fill the depth buffer that the blended draws are tested against;
  // these calls also empty the lists.
  for (size_t s = 0; s < opaque_.size(); ++s) Flush(static_cast<Shape>(s), opaque_[s]);
  // Shadows and see-through things blend over what is solid, without hiding each other.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // Pulls the discs slightly towards the viewer in depth, so they win against ground at almost the
  // same height without flickering.
  glPolygonOffset(-1.0f, -1.0f);
  Flush(Shape::Disc, shadows_);
  glDisable(GL_POLYGON_OFFSET_FILL);
  for (size_t s = 0; s < blended_.size(); ++s) Flush(static_cast<Shape>(s), blended_[s]);
  // Depth writes go back on because a later depth clear would otherwise have no effect.
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
}

}  // namespace brawl::frontend
