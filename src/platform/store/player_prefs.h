// PlayerPrefs and Credentials: static access to the running engine's preference store and credential storage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brawl {

class Engine;
class PreferenceStore;
class CredentialStore;

// The stores are engine services; an engine without them gets in-memory ones on first use.
PreferenceStore& PreferencesOf(Engine& engine);
CredentialStore& CredentialsOf(Engine& engine);

// Every call reads or writes the store of Engine::Current(); nothing is cached.
struct PlayerPrefs {
  static void SetInt(std::string_view key, std::int32_t value);
  static std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0);
  static void SetString(std::string_view key, std::string_view value);
  static std::string GetString(std::string_view key, std::string_view defaultValue = {});
  static bool HasKey(std::string_view key);
  static void DeleteAll();
};

struct Credentials {
  static void Set(std::string_view name, std::string_view value);
  static std::string Get(std::string_view name);
  static void Delete(std::string_view name);
};

}  // namespace brawl
