// The coin message: the coin service's parser and settlement on any bytes, over a real game on an SQLite file,
// and the wire's writer on any three integers: what it writes fits the service's bound and reads back as the
// same three numbers; the service's answer reads back as the kind it is.
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "protocol/coin_message.h"
#include "protocol/numbers.h"
#include "server/coin/coin_service.h"
#include "server/rules/game.h"
#include "server/store/store.h"

namespace {

namespace fs = std::filesystem;
using namespace brawl;

// The service reads at most this many bytes of a message.
constexpr std::size_t kServiceBound = brawl::protocol::coin::kMaxMessage;

fs::path folder;
std::unique_ptr<store::Store> db;
std::unique_ptr<rules::Game> game;

void Cleanup() {
  game.reset();
  db.reset();
  std::error_code ec;
  if (!folder.empty()) fs::remove_all(folder, ec);
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  spdlog::set_level(spdlog::level::off);  // a line per message otherwise
  std::string pattern = (fs::temp_directory_path() / "brawl-fuzz-coin-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  folder = pattern;
  std::atexit(Cleanup);
  db = store::open_store("sqlite:" + (folder / "server.db").string());
  rules::GameOptions options;
  options.hash_cost = rules::HashCost::Minimum;
  options.now = [] { return std::time_t{1766620800}; };  // one fixed day: the daily cap counts within it
  game = std::make_unique<rules::Game>(*db, options);
  game->seed_if_new();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As the service hands it over: at most its bound.
  const std::string_view message(reinterpret_cast<const char*>(data), std::min(size, kServiceBound));
  const std::string answer = coin::handle_message(*game, message);
  FUZZ_CHECK(!answer.empty() && answer.back() == '\n' && answer.find('\n') == answer.size() - 1,
             "the answer is not one line");
  FUZZ_CHECK(StartsWith(answer, "OK credited ") || StartsWith(answer, "REFUSED "), "an answer of another kind");
  using protocol::coin::CoinAnswer;
  const CoinAnswer read = protocol::coin::ReadAnswer(answer);
  FUZZ_CHECK(read.kind == (StartsWith(answer, "OK ") ? CoinAnswer::Kind::Credited : CoinAnswer::Kind::Refused),
             "the service's answer reads as another kind");
  if (StartsWith(answer, "OK ")) {
    // Only "user_win:50:user_lose" (a line end allowed) is ever credited.
    std::string_view m = message;
    if (!m.empty() && m.back() == '\n') m.remove_suffix(1);
    if (!m.empty() && m.back() == '\r') m.remove_suffix(1);
    const auto a = m.find(':'), b = m.find(':', a + 1);
    FUZZ_CHECK(
        a != std::string_view::npos && b != std::string_view::npos && m.find(':', b + 1) == std::string_view::npos,
        "credited a message without three fields");
    FUZZ_CHECK(protocol::ParseInt32(m.substr(a + 1, b - a - 1)) == game->options().reward_amount,
               "credited another amount than the reward");
  }

  if (size >= 12) {
    std::int32_t v[3];
    std::memcpy(v, data, sizeof v);
    const protocol::coin::CoinMessage sent{v[0], v[1], v[2]};
    const std::string written = protocol::coin::WriteMessage(sent);
    FUZZ_CHECK(written.size() <= kServiceBound, "a written message is longer than the service reads");
    std::vector<std::string_view> parts;
    std::string_view rest = written;
    for (auto c = rest.find(':'); c != std::string_view::npos; c = rest.find(':')) {
      parts.push_back(rest.substr(0, c));
      rest.remove_prefix(c + 1);
    }
    parts.push_back(rest);
    FUZZ_CHECK(parts.size() == 3, "a written message without three fields");
    for (int k = 0; k < 3; ++k)
      FUZZ_CHECK(protocol::ParseInt32(parts[static_cast<std::size_t>(k)]) == v[k],
                 "a field reads back as another number");
    FUZZ_CHECK(protocol::coin::ReadMessage(written) == sent, "a written message reads back otherwise");
    FUZZ_CHECK(!StartsWith(coin::handle_message(*game, written), "REFUSED malformed"),
               "the service refuses a written message as malformed");
  }
  return 0;
}
