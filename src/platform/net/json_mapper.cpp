// The mapper's parser side, over nlohmann-json.
#include "platform/net/json_mapper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace brawl::json {
namespace {
const nlohmann::json& J(Node n) { return *static_cast<const nlohmann::json*>(n); }
}  // namespace

namespace {
// How deeply a text nests arrays and objects and the most items any one of them holds, in one scan without a parse.
// The scan stops once the depth passes `stopDepth`, so its own stack stays within that bound.
struct Shape {
  std::size_t deepest = 0, most = 0;
};
Shape Scan(std::string_view text, std::size_t stopDepth) {
  // Per open container: the items seen so far and whether anything follows its opening yet.
  struct Open {
    std::size_t items = 0;
    bool any = false;
  };
  std::vector<Open> open;
  Shape shape;
  bool inString = false;
  auto item = [&] {
    // The first item of a container is counted where it starts; each comma at its level adds one.
    if (!open.empty() && !open.back().any) {
      open.back().any = true;
      open.back().items = 1;
      shape.most = std::max(shape.most, std::size_t{1});
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      item();
      inString = true;
    } else if (c == '[' || c == '{') {
      item();
      open.push_back({});
      shape.deepest = std::max(shape.deepest, open.size());
      if (shape.deepest > stopDepth) return shape;
    } else if (c == ']' || c == '}') {
      if (!open.empty()) open.pop_back();
    } else if (c == ',') {
      if (!open.empty()) shape.most = std::max(shape.most, ++open.back().items);
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != ':') {
      item();
    }
  }
  return shape;
}
}  // namespace

std::size_t MostItems(std::string_view text) { return Scan(text, std::numeric_limits<std::size_t>::max()).most; }

std::size_t NestingDepth(std::string_view text) { return Scan(text, std::numeric_limits<std::size_t>::max()).deepest; }

Document Parse(std::string_view text) {
  // Checked before parsing, in one scan: a deep or wide text costs the parser memory in proportion to its size.
  const Shape shape = Scan(text, kMaxDepth);
  if (shape.deepest > kMaxDepth)
    throw JsonMappingError("JSON text nests deeper than " + std::to_string(kMaxDepth) + " levels");
  if (shape.most > kMaxItems)
    throw JsonMappingError("JSON text holds a list of more than " + std::to_string(kMaxItems) + " items");
  auto doc = std::make_shared<nlohmann::json>(nlohmann::json::parse(text, nullptr, false));
  if (doc->is_discarded()) throw JsonMappingError("JSON parse error: the text is not JSON");
  Document d;
  d.root = doc.get();
  d.holder = std::move(doc);
  return d;
}

bool IsObject(Node n) { return n && J(n).is_object(); }
bool IsArray(Node n) { return n && J(n).is_array(); }
bool IsString(Node n) { return n && J(n).is_string(); }
bool IsNumber(Node n) { return n && J(n).is_number(); }
bool IsBool(Node n) { return n && J(n).is_boolean(); }

Node Member(Node object, const char* name) {
  const auto& o = J(object);
  auto it = o.find(name);
  return it == o.end() ? nullptr : &*it;
}

std::size_t Size(Node array) { return J(array).size(); }
Node At(Node array, std::size_t i) { return &J(array)[i]; }

void Read(Node n, std::int64_t& out) {
  const auto& j = J(n);
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) out = static_cast<std::int64_t>(v);
  } else if (j.is_number_integer()) {
    out = j.get<std::int64_t>();
  }
}

void Read(Node n, std::int32_t& out) {
  std::int64_t wide = 0;
  const auto& j = J(n);
  if (!j.is_number_integer()) return;
  Read(n, wide);
  if (wide >= std::numeric_limits<std::int32_t>::min() && wide <= std::numeric_limits<std::int32_t>::max())
    out = static_cast<std::int32_t>(wide);
}

void Read(Node n, bool& out) {
  if (J(n).is_boolean()) out = J(n).get<bool>();
}

void Read(Node n, double& out) {
  if (J(n).is_number()) out = J(n).get<double>();
}

void Read(Node n, float& out) {
  if (J(n).is_number()) out = static_cast<float>(J(n).get<double>());
}

void Read(Node n, std::string& out) {
  if (J(n).is_string()) out = J(n).get<std::string>();
}

}  // namespace brawl::json
