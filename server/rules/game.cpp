// The rules' shared parts: the clock's text form and what this process counted. Each operation is one transaction
// (checks, the balance change, its ledger row and what it pays for), in the file of its concern.
#include "server/rules/game.h"

namespace brawl::rules {

std::string format_time(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

Game::Game(store::Store& store, GameOptions options) : store_(store), opt_(std::move(options)) {}

std::string Game::stamp() const { return format_time(opt_.now()); }

Game::Counts Game::counts() const {
  constexpr auto relaxed = std::memory_order_relaxed;
  return {served_.load(relaxed), settled_.load(relaxed), expired_.load(relaxed), replaced_.load(relaxed),
          crowded_out_.load(relaxed)};
}

}  // namespace brawl::rules
