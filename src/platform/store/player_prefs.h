// PlayerPrefs and Credentials: the calls game code makes on one engine's preference store and credential storage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brawl {

class Engine;
class PreferenceStore;
class CredentialStore;

// `PlayerPrefs(engine()).GetInt(key)`: every call goes to that engine's store (an in-memory one when the
// engine was given none); nothing is cached.
class PlayerPrefs {
 public:
  explicit PlayerPrefs(Engine& engine);
  // Writes say whether the store took them (false: logged, e.g. a full disk).
  bool SetInt(std::string_view key, std::int32_t value);
  std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0);
  bool SetString(std::string_view key, std::string_view value);
  std::string GetString(std::string_view key, std::string_view defaultValue = {});
  bool HasKey(std::string_view key);
  void DeleteKey(std::string_view key);
  void DeleteAll();

 private:
  PreferenceStore& store_;
};

class Credentials {
 public:
  explicit Credentials(Engine& engine);
  bool Set(std::string_view name, std::string_view value);
  std::string Get(std::string_view name);
  void Delete(std::string_view name);

 private:
  CredentialStore& store_;
};

}  // namespace brawl
