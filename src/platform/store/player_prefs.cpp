// Static store access through the current engine's services.
#include "platform/store/player_prefs.h"

#include <stdexcept>

#include "platform/core/engine.h"
#include "platform/store/credential_store.h"
#include "platform/store/preference_store.h"

namespace brawl {
namespace {
Engine& CurrentEngine() {
  Engine* e = Engine::Current();
  if (!e) throw std::logic_error("preference store used with no running engine");
  return *e;
}
}  // namespace

PreferenceStore& PreferencesOf(Engine& engine) {
  if (auto* s = engine.GetService<PreferenceStore>()) return *s;
  return engine.AddService(std::make_shared<PreferenceStore>());
}

CredentialStore& CredentialsOf(Engine& engine) {
  if (auto* s = engine.GetService<CredentialStore>()) return *s;
  return engine.AddService(std::make_shared<CredentialStore>());
}

void PlayerPrefs::SetInt(std::string_view key, std::int32_t value) { PreferencesOf(CurrentEngine()).SetInt(key, value); }
std::int32_t PlayerPrefs::GetInt(std::string_view key, std::int32_t defaultValue) {
  return PreferencesOf(CurrentEngine()).GetInt(key, defaultValue);
}
void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
  PreferencesOf(CurrentEngine()).SetString(key, value);
}
std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
  return PreferencesOf(CurrentEngine()).GetString(key, defaultValue);
}
bool PlayerPrefs::HasKey(std::string_view key) { return PreferencesOf(CurrentEngine()).HasKey(key); }
void PlayerPrefs::DeleteAll() { PreferencesOf(CurrentEngine()).DeleteAll(); }

void Credentials::Set(std::string_view name, std::string_view value) { CredentialsOf(CurrentEngine()).Set(name, value); }
std::string Credentials::Get(std::string_view name) { return CredentialsOf(CurrentEngine()).Get(name); }
void Credentials::Delete(std::string_view name) { CredentialsOf(CurrentEngine()).Delete(name); }

}  // namespace brawl
