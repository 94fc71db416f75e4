// argon2id hashing with a bound on how many hashes run at once (each may take 64 MiB).
#include "server/rules/password.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace brawl::rules {
namespace {

// Hashes and checks passwords, and makes session tokens and their digests, all through libsodium.
// Each function that calls the library runs init_sodium first, which throws if the library cannot
// start. Hashing and verifying also hold a Slot while argon2id runs, so callers beyond the limit
// block until another one finishes.
void init_sodium() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("libsodium could not be initialised");
}

std::counting_semaphore<1024>& hash_slots() {
  // A reported thread count of 0 means unknown and is raised to 1, since a semaphore with no slots
  // would block the first hash forever; 128 threads are cut to 64.
  static std::counting_semaphore<1024> slots(
      static_cast<std::ptrdiff_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u)));
  return slots;
}

struct Slot {
  Slot() { hash_slots().acquire(); }
  ~Slot() { hash_slots().release(); }
};

}  // namespace

std::string hash_password(std::string_view password, HashCost cost) {
  init_sodium();
  unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
  std::size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (cost == HashCost::Moderate) {
    ops = crypto_pwhash_OPSLIMIT_MODERATE;
    mem = crypto_pwhash_MEMLIMIT_MODERATE;
  } else if (cost == HashCost::Minimum) {
    ops = crypto_pwhash_OPSLIMIT_MIN;
    mem = crypto_pwhash_MEMLIMIT_MIN;
  }
  char out[crypto_pwhash_STRBYTES];
  Slot slot;
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

static std::atomic<unsigned long long> g_checks{0};

bool verify_password(const std::string& hash, std::string_view password) {
  init_sodium();
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  Slot slot;
  g_checks.fetch_add(1, std::memory_order_relaxed);
  // The cost and salt are read from the hash string itself, so hashes made at different HashCost
  // values all verify here.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

unsigned long long password_checks() { return g_checks.load(std::memory_order_relaxed); }

std::string new_session_token() {
  init_sodium();
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

std::string token_digest(std::string_view token) {
  init_sodium();
  unsigned char d[32];
  // No key and no salt: the same token must give the same digest each time, or a stored digest
  // could not be matched.
  crypto_generichash(d, sizeof d, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  char hex[sizeof d * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}

}  // namespace brawl::rules
