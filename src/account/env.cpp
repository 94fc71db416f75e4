// The base URL setting.
#include "account/env.h"

namespace brawl {

std::string Env::base_url = Env::kDefaultBaseUrl;

void Env::SetBaseUrl(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  base_url = url.empty() ? std::string(kDefaultBaseUrl) : std::move(url);
}

}  // namespace brawl
