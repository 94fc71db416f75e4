// GlProgram: a compiled and linked shader pair, with uniform lookup.
#pragma once

#include <string>

namespace brawl::frontend {

class GlProgram {
 public:
  GlProgram() = default;
  ~GlProgram();
  GlProgram(const GlProgram&) = delete;
  GlProgram& operator=(const GlProgram&) = delete;
  // False with the compiler's message.
  bool Build(const char* vertex, const char* fragment, std::string& why);
  unsigned id() const { return id_; }
  int Uniform(const char* name) const;

 private:
  unsigned id_ = 0;
};

}  // namespace brawl::frontend
