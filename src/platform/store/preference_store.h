// PreferenceStore: the persistent key-value store of 32-bit integers and strings, kept in an SQLite file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace brawl {

class PreferenceStore {
 public:
  // Opens or creates the file. A corrupt or unreadable file is moved aside (".corrupt") with an error
  // line and a fresh store is started; when even that fails the store lives in memory only.
  explicit PreferenceStore(const std::filesystem::path& file);
  // A store that lives in memory only (tests, and the fallback above).
  PreferenceStore();
  ~PreferenceStore();
  PreferenceStore(const PreferenceStore&) = delete;
  PreferenceStore& operator=(const PreferenceStore&) = delete;

  // Every write is committed and synced before the call returns.
  void SetInt(std::string_view key, std::int32_t value);
  void SetString(std::string_view key, std::string_view value);
  // Absent keys (or a key holding the other type) read as 0 / "" unless a default is given.
  std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const;
  std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();

  const std::filesystem::path& file() const { return file_; }
  bool persistent() const { return persistent_; }

 private:
  bool OpenFile(const std::filesystem::path& file, std::string& why);
  void OpenMemory();
  void Fail(const char* what) const;
  void Close();

 public:
  // The store's statements, prepared once per open database (a battle reads and writes keys every few frames).
  enum Query { kSetInt, kSetString, kGetInt, kGetString, kHasKey, kDeleteKey, kDeleteAll, kQueryCount };

 private:
  sqlite3_stmt* Prepared(Query q) const;
  friend struct PreparedUse;

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  bool persistent_ = false;
  mutable std::mutex mutex_;  // one statement object per query: one user at a time
  mutable sqlite3_stmt* prepared_[kQueryCount] = {};
};

}  // namespace brawl
