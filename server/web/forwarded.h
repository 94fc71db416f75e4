// Trusted proxies: the peers whose X-Forwarded-For names the client of a request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brawl::web {

class TrustedProxies {
 public:
  TrustedProxies() = default;
  // Addresses ("10.1.2.3", "::1") and networks ("10.0.0.0/8", "fd00::/8"); throws std::invalid_argument on one
  // that is neither.
  explicit TrustedProxies(const std::vector<std::string>& entries);
  bool empty() const { return v4_.empty() && v6_.empty(); }
  bool contains(std::string_view address) const;

  // The client's address: the peer's own, unless the peer is trusted; then the nearest address of
  // `forwarded_for` (every X-Forwarded-For value in order, joined by commas) that is not itself a trusted proxy,
  // read from the right, as each proxy appends the address it took the request from. An entry that is no address
  // ends the walk at the hop before it.
  std::string client(const std::string& peer, std::string_view forwarded_for) const;

 private:
  struct V4 {
    unsigned int net, mask;
  };
  struct V6 {
    unsigned char net[16];
    int bits;
  };
  std::vector<V4> v4_;
  std::vector<V6> v6_;
};

}  // namespace brawl::web
