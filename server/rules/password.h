// Password hashing (argon2id) and session tokens, both over libsodium.
#pragma once

#include <string>
#include <string_view>

namespace brawl::rules {

// "interactive" is libsodium's recommended online cost; "minimum" exists for tests and benchmarks.
enum class HashCost { Interactive, Moderate, Minimum };

std::string hash_password(std::string_view password, HashCost cost);
bool verify_password(const std::string& hash, std::string_view password);
// How many full hash checks this process has run (each costs one argon2id evaluation).
unsigned long long password_checks();

// 32 random bytes as 64 hex digits: the cookie value.
std::string new_session_token();
// What the database keeps of a token, so a leaked table opens no session.
std::string token_digest(std::string_view token);

}  // namespace brawl::rules
