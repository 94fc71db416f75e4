// Sealed credential file: nonce + crypto_secretbox of a JSON object of entries, written atomically with mode 0600.
#include "platform/store/credential_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/log/log.h"
#include "platform/store/data_dir.h"

namespace brawl {

struct CredentialStore::Entries {
  std::map<std::string, std::string, std::less<>> values;
};

namespace {

std::optional<std::string> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes through a temporary file created 0600 and renamed over the target, synced before the rename.
bool WritePrivateFile(const std::filesystem::path& p, const std::string& data) {
  auto tmp = p;
  tmp += ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* at = data.data();
  std::size_t left = data.size();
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
  ok = ::close(fd) == 0 && ok;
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

CredentialStore::CredentialStore(std::filesystem::path dir) : dir_(std::move(dir)) {
  SodiumReady();
  if (!EnsurePrivateDir(dir_)) {
    Log::Error("credential storage: cannot create " + dir_.string() + "; keeping credentials in memory only");
    dir_.clear();
  }
}

std::optional<std::string> CredentialStore::Key(bool create) const {
  auto existing = ReadFile(keyFile());
  if (existing && existing->size() == crypto_secretbox_KEYBYTES) return existing;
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

bool CredentialStore::Load(Entries& out) const {
  out.values.clear();
  std::string plain;
  if (dir_.empty()) {
    plain = memory_;
  } else {
    auto sealed = ReadFile(sealedFile());
    if (!sealed) return true;  // nothing stored yet
    auto key = Key(false);
    const std::size_t head = crypto_secretbox_NONCEBYTES;
    if (!key || sealed->size() < head + crypto_secretbox_MACBYTES) {
      Log::Error("credential storage: " + sealedFile().string() + " cannot be opened; treating it as empty");
      return false;
    }
    plain.resize(sealed->size() - head - crypto_secretbox_MACBYTES);
    auto* s = reinterpret_cast<const unsigned char*>(sealed->data());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), s + head, sealed->size() - head, s,
                                   reinterpret_cast<const unsigned char*>(key->data())) != 0) {
      Log::Error("credential storage: " + sealedFile().string() + " fails its seal check; treating it as empty");
      return false;
    }
  }
  if (plain.empty()) return true;
  auto j = nlohmann::json::parse(plain, nullptr, false);
  if (!j.is_object()) {
    Log::Error("credential storage: unreadable entries; treating them as empty");
    return false;
  }
  for (auto& [k, v] : j.items())
    if (v.is_string()) out.values[k] = v.get<std::string>();
  return true;
}

bool CredentialStore::Save(const Entries& entries) {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [k, v] : entries.values) j[k] = v;
  std::string plain = j.dump();
  if (dir_.empty()) {
    memory_ = std::move(plain);
    return true;
  }
  auto key = Key(true);
  if (!key) return false;
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), out, reinterpret_cast<const unsigned char*>(key->data()));
  sodium_memzero(plain.data(), plain.size());
  if (!WritePrivateFile(sealedFile(), sealed)) {
    Log::Error("credential storage: cannot write " + sealedFile().string());
    return false;
  }
  return true;
}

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

void CredentialStore::Set(std::string_view name, std::string_view value) {
  Entries e;
  Load(e);
  e.values[std::string(name)] = std::string(value);
  Save(e);
}

void CredentialStore::Delete(std::string_view name) {
  Entries e;
  Load(e);
  if (e.values.erase(std::string(name)) > 0) Save(e);
}

void CredentialStore::DeleteAll() { Save(Entries{}); }

}  // namespace brawl
