// PlayerPrefs and Credentials over the engine's store services.
#include "platform/store/player_prefs.h"

#include "platform/core/engine.h"
#include "platform/store/credential_store.h"
#include "platform/store/preference_store.h"

namespace brawl {

// Passes each call straight to the store obtained from the engine at construction: PreferenceStore
// for PlayerPrefs, CredentialStore for Credentials. The objects hold just a reference and no state
// of their own, so they can be made afresh for one call but must not outlive the store.
PlayerPrefs::PlayerPrefs(Engine& engine) : store_(engine.Service<PreferenceStore>()) {}
bool PlayerPrefs::SetInt(std::string_view key, std::int32_t value) { return store_.SetInt(key, value); }
std::int32_t PlayerPrefs::GetInt(std::string_view key, std::int32_t defaultValue) {
  return store_.GetInt(key, defaultValue);
}
bool PlayerPrefs::SetString(std::string_view key, std::string_view value) { return store_.SetString(key, value); }
std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
  return store_.GetString(key, defaultValue);
}
bool PlayerPrefs::HasKey(std::string_view key) { return store_.HasKey(key); }
void PlayerPrefs::DeleteKey(std::string_view key) { store_.DeleteKey(key); }
void PlayerPrefs::DeleteAll() { store_.DeleteAll(); }

Credentials::Credentials(Engine& engine) : store_(engine.Service<CredentialStore>()) {}
bool Credentials::Set(std::string_view name, std::string_view value) { return store_.Set(name, value); }
// An absent name gives empty text, so the result alone does not tell it from an entry stored
// empty.
std::string Credentials::Get(std::string_view name) { return store_.Get(name); }
void Credentials::Delete(std::string_view name) { store_.Delete(name); }

}  // namespace brawl
