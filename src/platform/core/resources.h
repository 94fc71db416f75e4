// Resource registry: object templates and assets (pictures, sounds, ...) by resource path.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

namespace brawl {

class GameObject;

// Builds a template's object tree under a root that the engine has already placed.
using TemplateBuilder = std::function<void(GameObject& root)>;

// A template reference a component can hold (a layout sets it); empty when unset.
struct Prefab {
  std::string path;
  TemplateBuilder builder;
  explicit operator bool() const { return static_cast<bool>(builder); }
};

class Resources {
 public:
  void RegisterTemplate(std::string path, TemplateBuilder builder);
  bool HasTemplate(std::string_view path) const;
  // An empty Prefab when nothing is registered under the path.
  Prefab GetTemplate(std::string_view path) const;

  template <class T>
  void Register(std::string path, std::shared_ptr<T> asset) {
    assets_.insert_or_assign(std::move(path), Asset{std::type_index(typeid(T)), std::move(asset)});
  }
  // Null when the path is unknown or holds another kind of asset.
  template <class T>
  std::shared_ptr<T> Load(std::string_view path) const {
    auto it = assets_.find(path);
    if (it == assets_.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(it->second.value);
  }

 private:
  struct Asset {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  std::map<std::string, TemplateBuilder, std::less<>> templates_;
  std::map<std::string, Asset, std::less<>> assets_;
};

// Layer names and numbers (0..31); the usual built-in names are predefined.
class Layers {
 public:
  Layers();
  // -1 for an unknown name.
  int NameToLayer(std::string_view name) const;
  std::string LayerToName(int layer) const;
  // Gives the name a free user layer (8 and up) unless it has one; returns its number or -1 when full.
  int Define(std::string_view name);
  // Bit mask of the named layers; unknown names are skipped.
  unsigned GetMask(std::initializer_list<std::string_view> names) const;

 private:
  std::string names_[32];
};

}  // namespace brawl
