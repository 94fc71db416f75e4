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
  // Opens or creates the file. Only a damaged file (it opens and fails its integrity check, or is no
  // database) is moved aside (".corrupt", then ".corrupt.2", ...) for a fresh store. A file locked by another
  // program is waited for up to kLockWaitMs. Any other failure (I/O error, full disk, no permission, not a
  // regular file) leaves the file as it is. When the file cannot be used the store lives in memory only,
  // persistent() is false and why() says why.
  explicit PreferenceStore(const std::filesystem::path& file, int lockWaitMs = kLockWaitMs);
  // A store that lives in memory only (tests, and the fallback above).
  PreferenceStore();
  ~PreferenceStore();
  PreferenceStore(const PreferenceStore&) = delete;
  PreferenceStore& operator=(const PreferenceStore&) = delete;

  // Every write is committed and synced before the call returns; false (logged) when it was not.
  bool SetInt(std::string_view key, std::int32_t value);
  bool SetString(std::string_view key, std::string_view value);
  // Absent keys (or a key holding the other type) read as 0 / "" unless a default is given.
  std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const;
  std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();

  const std::filesystem::path& file() const { return file_; }
  bool persistent() const { return persistent_; }
  const std::string& why() const { return why_; }

  static constexpr int kLockWaitMs = 10000;
  static constexpr int kLockPollMs = 250;

 private:
  enum class Opened { Ok, Busy, Damaged, Failed };
  Opened OpenFile(const std::filesystem::path& file, std::string& why);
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
  std::string why_;
  int lockWaitMs_ = kLockWaitMs;
  sqlite3* db_ = nullptr;
  bool persistent_ = false;
  mutable std::mutex mutex_;  // one statement object per query: one user at a time
  mutable sqlite3_stmt* prepared_[kQueryCount] = {};
};

}  // namespace brawl
