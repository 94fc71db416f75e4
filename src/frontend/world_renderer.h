// WorldRenderer: the 3D pass — every MeshRenderer from the main camera, lit by the scene's light, drawn
// instanced by shape (one draw per shape and pass), with soft contact shadows under what casts them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "frontend/gl_program.h"
#include "frontend/pose.h"
#include "platform/render/mesh_renderer.h"

namespace brawl {
class Engine;
class Camera;
}  // namespace brawl

namespace brawl::frontend {

// The sky's colour: the backdrop of the 3D pass and what far things fade into.
extern const glm::vec3 kSky;

// View and projection of a camera in GL's conventions (the game's cameras look along +z).
glm::mat4 ViewProjection(const Camera& camera);

class WorldRenderer {
 public:
  WorldRenderer() = default;
  ~WorldRenderer();
  WorldRenderer(const WorldRenderer&) = delete;
  WorldRenderer& operator=(const WorldRenderer&) = delete;

  bool Init(std::string& why);
  void Draw(Engine& engine, const Camera& camera);
  int drawCalls() const { return drawCalls_; }
  int instances() const { return instances_; }

 private:
  struct Instance {
    glm::mat4 model;
    glm::vec4 color;
    float unlit;
  };
  struct Mesh {
    unsigned vao = 0, vbo = 0, ibo = 0, instanceVbo = 0;
    int vertexCount = 0;  // indices
  };
  void Upload(Shape shape, const std::vector<float>& vertices);
  // Draws the list instanced; `keep` leaves it for the next pass.
  void Flush(Shape shape, std::vector<Instance>& list, bool keep = false);
  // Renders the solid shapes' depth from the sun; returns the sun's view-projection.
  glm::mat4 ShadowPass(const Camera& camera, glm::vec3 lightDir);

  GlProgram program_, depthProgram_;
  int depthViewProj_ = -1, lightViewProj_ = -1;
  unsigned shadowMap_ = 0, shadowFbo_ = 0;
  int viewProj_ = -1, lightDir_ = -1, lightColor_ = -1, ambient_ = -1, eye_ = -1, fogColor_ = -1;
  std::array<Mesh, static_cast<size_t>(Shape::Count)> meshes_{};
  std::array<std::vector<Instance>, static_cast<size_t>(Shape::Count)> opaque_, blended_;
  std::vector<Instance> shadows_;
  Poser poser_;
  int drawCalls_ = 0, instances_ = 0;
};

}  // namespace brawl::frontend
