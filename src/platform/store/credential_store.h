// CredentialStore: a few secret entries sealed with libsodium in an owner-only file, key kept beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brawl {

class CredentialStore {
 public:
  // Files "credentials.sealed" and "credentials.key" in `dir` (created 0700 when missing), both mode 0600.
  explicit CredentialStore(std::filesystem::path dir);
  // Keeps the entries in memory only (tests, or no writable directory).
  CredentialStore();

  // Empty text when the entry is absent. Values never reach the log.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // False (logged) when the entry could not be written.
  bool Set(std::string_view name, std::string_view value);
  void Delete(std::string_view name);
  void DeleteAll();

  std::filesystem::path sealedFile() const { return dir_ / "credentials.sealed"; }
  std::filesystem::path keyFile() const { return dir_ / "credentials.key"; }
  bool persistent() const { return !dir_.empty(); }
  // False, with the reason, when a file is there but cannot be used: not a regular file, unreadable,
  // truncated or failing its seal check. Absent files are fine (nothing stored yet).
  bool Check(std::string& why) const;

 private:
  struct Entries;
  // Without `why` a failure is logged and the entries read as empty; with it, the reason goes there.
  bool Load(Entries& out, std::string* why = nullptr) const;
  bool Save(const Entries& entries);
  std::optional<std::string> Key(bool create, std::string* why = nullptr) const;

  std::filesystem::path dir_;
  std::string memory_;  // serialized entries when there is no directory
};

}  // namespace brawl
