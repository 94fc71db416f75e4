// Shader compilation and linking with readable errors.
#include "frontend/gl_program.h"

#include <epoxy/gl.h>

namespace brawl::frontend {
namespace {

// Compiles a vertex and a fragment shader and links them into the program kept in id_, passing the
// driver's log back through why. Build needs a current GL context and must succeed before Uniform
// is used; the destructor needs that context too.
GLuint Compile(GLenum kind, const char* source, std::string& why) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    why = std::string("shader: ") + log;
    glDeleteShader(s);
    // Zero is never a valid shader name, so Build can test for it.
    return 0;
  }
  return s;
}

}  // namespace

GlProgram::~GlProgram() {
  if (id_) glDeleteProgram(id_);
}

bool GlProgram::Build(const char* vertex, const char* fragment, std::string& why) {
  GLuint v = Compile(GL_VERTEX_SHADER, vertex, why);
  if (!v) return false;
  GLuint f = Compile(GL_FRAGMENT_SHADER, fragment, why);
  if (!f) {
    glDeleteShader(v);
    return false;
  }
  id_ = glCreateProgram();
  glAttachShader(id_, v);
  glAttachShader(id_, f);
  glLinkProgram(id_);
  // Attached shaders are only marked here; GL frees them together with the program.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(id_, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetProgramInfoLog(id_, sizeof log, nullptr, log);
    why = std::string("shader link: ") + log;
    return false;
  }
  return true;
}

// Gives -1 for a name that is not an active uniform.
int GlProgram::Uniform(const char* name) const { return glGetUniformLocation(id_, name); }

}  // namespace brawl::frontend
