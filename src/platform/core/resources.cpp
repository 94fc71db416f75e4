// Resource registry and layer table.
#include "platform/core/resources.h"

namespace brawl {

// Keeps template builders in a map by path, where registering a path again replaces its builder,
// and layer names in a 32-slot array whose index is the layer number. An empty slot is a free
// layer, and Define and GetMask both find existing names through NameToLayer's linear search.
void Resources::RegisterTemplate(std::string path, TemplateBuilder builder) {
  templates_[std::move(path)] = std::move(builder);
}

bool Resources::HasTemplate(std::string_view path) const { return templates_.find(path) != templates_.end(); }

Prefab Resources::GetTemplate(std::string_view path) const {
  auto it = templates_.find(path);
  if (it == templates_.end()) return {};
  return Prefab{it->first, it->second};
}

Layers::Layers() {
  names_[0] = "Default";
  names_[1] = "TransparentFX";
  names_[2] = "Ignore Raycast";
  names_[4] = "Water";
  names_[5] = "UI";
}

int Layers::NameToLayer(std::string_view name) const {
  // Unused slots hold empty names, so an empty query would otherwise match slot 3.
  if (name.empty()) return -1;
  for (int i = 0; i < 32; ++i)
    if (names_[i] == name) return i;
  return -1;
}

std::string Layers::LayerToName(int layer) const {
  if (layer < 0 || layer >= 32) return {};
  return names_[layer];
}

int Layers::Define(std::string_view name) {
  if (int existing = NameToLayer(name); existing >= 0) return existing;
  for (int i = 8; i < 32; ++i)
    if (names_[i].empty()) {
      names_[i] = std::string(name);
      return i;
    }
  return -1;
}

unsigned Layers::GetMask(std::initializer_list<std::string_view> names) const {
  unsigned mask = 0;
  // "Default" and "UI" give 1 | 32 = 33.
  for (auto n : names)
    if (int l = NameToLayer(n); l >= 0) mask |= 1u << l;
  return mask;
}

}  // namespace brawl
