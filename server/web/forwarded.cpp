/*
 * Works out which address a request came from when it may have passed through listed proxies. The
 * constructor turns address and prefix texts into IPv4 and IPv6 networks, contains() tests an
 * address against them, and client() uses that test to walk the forwarded list back from the
 * connecting peer. Configured and incoming addresses go through the same parser, so both are
 * compared in one form.
 */
#include "server/web/forwarded.h"

#include <boost/asio/ip/address.hpp>
#include <stdexcept>

namespace brawl::web {
namespace {

namespace ip = boost::asio::ip;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parse(std::string_view text, ip::address& out) {
  boost::system::error_code ec;
  out = ip::make_address(std::string(trim(text)), ec);
  if (!ec && out.is_v6() && out.to_v6().is_v4_mapped()) out = ip::make_address_v4(ip::v4_mapped, out.to_v6());
  return !ec;
}

}  // namespace

TrustedProxies::TrustedProxies(const std::vector<std::string>& entries) {
  for (const std::string& raw : entries) {
    const std::string_view entry = trim(raw);
    if (entry.empty()) continue;
    const auto slash = entry.find('/');
    ip::address a;
    if (!parse(entry.substr(0, slash), a)) throw std::invalid_argument("trusted proxy '" + raw + "' is not an address");
    const int max_bits = a.is_v4() ? 32 : 128;
    int bits = max_bits;
    if (slash != std::string_view::npos) {
      const std::string b(entry.substr(slash + 1));
      // At most three digits are let through, so std::stoi cannot overflow.
      if (b.empty() || b.size() > 3 || b.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(b) > max_bits)
        throw std::invalid_argument("trusted proxy '" + raw + "' has a bad prefix length");
      bits = std::stoi(b);
    }
    if (a.is_v4()) {
      const unsigned int mask = bits == 0 ? 0u : ~0u << (32 - bits);
      v4_.push_back({static_cast<unsigned int>(a.to_v4().to_uint()) & mask, mask});
    } else {
      V6 n{};
      const auto bytes = a.to_v6().to_bytes();
      for (int k = 0; k < 16; ++k) n.net[k] = bytes[static_cast<std::size_t>(k)];
      n.bits = bits;
      v6_.push_back(n);
    }
  }
}

bool TrustedProxies::contains(std::string_view address) const {
  ip::address a;
  if (!parse(address, a)) return false;
  if (a.is_v4()) {
    const unsigned int v = static_cast<unsigned int>(a.to_v4().to_uint());
    for (const V4& n : v4_)
      if ((v & n.mask) == n.net) return true;
    return false;
  }
  const auto bytes = a.to_v6().to_bytes();
  for (const V6& n : v6_) {
    bool in = true;
    // Only the first n.bits bits are compared, highest first, so the stored network needs no
    // masking; a prefix of 0 matches every IPv6 address.
    for (int bit = 0; bit < n.bits && in; ++bit) {
      const int k = bit / 8, shift = 7 - bit % 8;
      in = ((bytes[static_cast<std::size_t>(k)] >> shift) & 1) == ((n.net[k] >> shift) & 1);
    }
    if (in) return true;
  }
  return false;
}

std::string TrustedProxies::client(const std::string& peer, std::string_view forwarded_for) const {
  if (empty() || !contains(peer)) return peer;
  std::string hop = peer;
  while (!forwarded_for.empty()) {
    const auto comma = forwarded_for.rfind(',');
    const std::string_view entry = forwarded_for.substr(comma == std::string_view::npos ? 0 : comma + 1);
    forwarded_for = comma == std::string_view::npos ? std::string_view{} : forwarded_for.substr(0, comma);
    if (trim(entry).empty()) continue;
    ip::address a;
    // An entry that is not an address ends the walk, leaving the last good hop as the answer.
    if (!parse(entry, a)) break;
    hop = a.to_string();
    if (!contains(hop)) break;
  }
  return hop;
}

}  // namespace brawl::web
