// Sealed credential file: nonce + crypto_secretbox of a JSON object of entries, written atomically with mode 0600.
#include "platform/store/credential_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/log/log.h"
#include "platform/store/data_dir.h"

namespace brawl {

// std::less<> lets Get, Has and Set look a name up by string_view without building a std::string.
struct CredentialStore::Entries {
  std::map<std::string, std::string, std::less<>> values;
};

namespace {

// The whole file; nothing when it is absent, nothing with `why` set when it is there but cannot be read
// (a directory, no permission, a read error).
std::optional<std::string> ReadFile(const std::filesystem::path& p, std::string& why) {
  // Cleared first because callers tell the two empty results apart by it: still empty means there
  // is no such file.
  why.clear();
  // Without blocking: a FIFO (or a device) put in a file's place must not hold the program in open().
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT) why = "cannot read " + p.string() + " (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  struct stat st {};
  // Checks the open descriptor and not the path, so the file examined is the one that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = p.string() + " is not a regular file";
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = "cannot read " + p.string() + " (" + std::strerror(errno) + ")";
      ::close(fd);
      return std::nullopt;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

// Writes through a temporary file created 0600 and renamed over the target, synced before the rename.
bool WritePrivateFile(const std::filesystem::path& p, const std::string& data) {
  auto tmp = p;
  // A leftover from an interrupted write has to go first, since O_EXCL refuses a name that already
  // exists.
  tmp += ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* at = data.data();
  std::size_t left = data.size();
  // write() may take fewer bytes than asked: if it takes 60 of 100, the next round offers the
  // remaining 40 from where it stopped.
  while (left > 0) {
    ssize_t n = ::write(fd, at, left);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  bool ok = ::fsync(fd) == 0;
  // close() stands on the left so that it runs even when fsync failed.
  ok = ::close(fd) == 0 && ok;
  // rename() swaps the file in one step: a reader finds the old content or the new, never a part,
  // and a failure before this point leaves the old file as it was.
  if (!ok || ::rename(tmp.c_str(), p.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

CredentialStore::CredentialStore() { SodiumReady(); }

// An empty dir_ is the switch for memory-only mode: Load and Save then use memory_, and Check has
// nothing to examine.
CredentialStore::CredentialStore(std::filesystem::path dir) : dir_(std::move(dir)) {
  SodiumReady();
  if (!EnsurePrivateDir(dir_)) {
    Log::Error("credential storage: cannot create " + dir_.string() + "; keeping credentials in memory only");
    dir_.clear();
  }
}

// Returns the key when the file has exactly the expected size. With `why` given, a damaged or
// unreadable file is reported there and not logged. An absent key without `create` gives nothing
// and leaves `why` untouched, so Load supplies its own message for that case.
std::optional<std::string> CredentialStore::Key(bool create, std::string* why) const {
  std::string unreadable;
  auto existing = ReadFile(keyFile(), unreadable);
  if (existing && existing->size() == crypto_secretbox_KEYBYTES) return existing;
  auto fail = [&](const std::string& text) -> std::optional<std::string> {
    if (why)
      *why = text;
    else
      Log::Error(text);
    return std::nullopt;
  };
  // Comes before any key is generated: a key file that exists but cannot be read may still be
  // good, so it is not replaced even when `create` is set.
  if (!unreadable.empty()) return fail("credential storage: " + unreadable);
  // Only a caller that asks for creation and passes no `why`, as Save does, gets past a key of the
  // wrong size and has a new one written over it.
  if (existing && (!create || why)) return fail("credential storage: key file " + keyFile().string() + " is damaged");
  if (existing) Log::Error("credential storage: key file " + keyFile().string() + " is damaged; starting afresh");
  if (!create) return std::nullopt;
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
  if (!WritePrivateFile(keyFile(), key)) {
    Log::Error("credential storage: cannot write " + keyFile().string());
    return std::nullopt;
  }
  return key;
}

bool CredentialStore::Check(std::string& why) const {
  why.clear();
  if (dir_.empty()) return true;
  std::string unreadable;
  // The key is looked at here because Load returns true without touching it when there is no
  // sealed file yet.
  if (!ReadFile(keyFile(), unreadable) && !unreadable.empty()) {
    why = "credential storage: " + unreadable;
    return false;
  }
  Entries e;
  return Load(e, &why);
}

// Returns true with no entries when nothing is stored, and false when something is there but
// cannot be used. `out` is empty after a failure, so callers that ignore the result carry on with
// an empty set.
bool CredentialStore::Load(Entries& out, std::string* why) const {
  out.values.clear();
  auto fail = [&](const std::string& text) {
    if (why)
      *why = text;
    else
      Log::Error(text + "; treating it as empty");
    return false;
  };
  std::string plain;
  if (dir_.empty()) {
    plain = memory_;
  } else {
    std::string unreadable;
    auto sealed = ReadFile(sealedFile(), unreadable);
    if (!unreadable.empty()) return fail("credential storage: " + unreadable);
    if (!sealed) return true;  // nothing stored yet
    std::string keyWhy;
    // Never creates a key here: a new one could not open a file sealed with another.
    auto key = Key(false, &keyWhy);
    const std::size_t head = crypto_secretbox_NONCEBYTES;
    // The length test also protects the subtraction below, which would wrap around for a file
    // shorter than nonce and tag together.
    if (!key || sealed->size() < head + crypto_secretbox_MACBYTES)
      return fail(keyWhy.empty() || sealed->size() < head + crypto_secretbox_MACBYTES
                      ? "credential storage: " + sealedFile().string() + " cannot be opened"
                      : keyWhy);
    // The file is a 24-byte nonce, a 16-byte tag and the ciphertext, so a 100-byte file holds 60
    // bytes of JSON.
    plain.resize(sealed->size() - head - crypto_secretbox_MACBYTES);
    auto* s = reinterpret_cast<const unsigned char*>(sealed->data());
    // The tag is verified as part of opening, so a wrong key or a changed byte fails here and
    // nothing reaches the JSON parser.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), s + head, sealed->size() - head, s,
                                   reinterpret_cast<const unsigned char*>(key->data())) != 0)
      return fail("credential storage: " + sealedFile().string() + " fails its seal check");
  }
  if (plain.empty()) return true;
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
  // takes the same failure path.
  auto j = nlohmann::json::parse(plain, nullptr, false);
  if (!j.is_object()) return fail("credential storage: unreadable entries in " + sealedFile().string());
  for (auto& [k, v] : j.items())
    if (v.is_string()) out.values[k] = v.get<std::string>();
  return true;
}

// Replaces everything stored with `entries`, so Set and Delete load the current set before they
// change it. A failed save leaves the previous content in place.
bool CredentialStore::Save(const Entries& entries) {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [k, v] : entries.values) j[k] = v;
  std::string plain;
  try {
    plain = j.dump();
  } catch (const nlohmann::json::type_error&) {
    // The entries are JSON text: a name or value that is not UTF-8 cannot be kept (and must not end the game).
    Log::Error("credential storage: an entry that is not UTF-8 text is not stored");
    return false;
  }
  if (dir_.empty()) {
    memory_ = std::move(plain);
    return true;
  }
  auto key = Key(true);
  if (!key) return false;
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // The key is reused for each save, so the nonce must be new every time; it is stored in front of
  // the ciphertext because Load needs the same one to open it.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), out, reinterpret_cast<const unsigned char*>(key->data()));
  // sodium_memzero is used because an ordinary memset on a buffer that is not read again may be
  // optimised away.
  sodium_memzero(plain.data(), plain.size());
  if (!WritePrivateFile(sealedFile(), sealed)) {
    Log::Error("credential storage: cannot write " + sealedFile().string());
    return false;
  }
  return true;
}

// Gives an empty string for a missing name as well as for a stored empty value; Has tells the two
// apart.
std::string CredentialStore::Get(std::string_view name) const {
  Entries e;
  Load(e);
  auto it = e.values.find(name);
  return it == e.values.end() ? std::string() : it->second;
}

bool CredentialStore::Has(std::string_view name) const {
  Entries e;
  Load(e);
  return e.values.find(name) != e.values.end();
}

bool CredentialStore::Set(std::string_view name, std::string_view value) {
  Entries e;
  Load(e);
  // Writing the same value again would only re-seal and sync the file.
  if (auto it = e.values.find(name); it != e.values.end() && it->second == value) return true;
  e.values[std::string(name)] = std::string(value);
  return Save(e);
}

void CredentialStore::Delete(std::string_view name) {
  Entries e;
  Load(e);
  // Saves only when something was erased, so deleting an unknown name does not rewrite the file.
  if (e.values.erase(std::string(name)) > 0) Save(e);
}

// Does not load first, so a sealed file that fails its seal check can be replaced too. The file
// stays, holding an empty JSON object, and a good key is kept.
void CredentialStore::DeleteAll() { Save(Entries{}); }

}  // namespace brawl
