// The game server's session cookie: taken from Set-Cookie, sent back to that origin only, sealed between runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/net/http_client.h"
#include "platform/net/http_core.h"
#include "platform/net/web_request.h"
#include "platform/store/credential_store.h"
#include "support/test_game.h"
#include "support_net/net_frames.h"
#include "support_net/stub_server.h"
#include "support/scratch.h"

namespace brawl::testing {
namespace {

// Drives an HttpClient inside a TestGame against loopback stub servers and follows one session
// cookie through its life: received at login, returned with later requests, kept on disk, cleared.
// Fetch carries each request to its end, so the client has dealt with an answer before a test
// looks at its state. What the server saw is read from the stub's recorded requests, and what the
// client holds from sessionCookie(). Persistence needs a CredentialStore placed in the game before
// its first request.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

StubReply LoginWithCookie(const std::string& cookie) {
  return StubReply::Json(R"({"id":5})").WithHeader("Set-Cookie", cookie);
}

// Waits for the answer before returning, since the request object dies with this function. The
// ASSERT leaves only this helper when it fails; the calling test carries on.
void Fetch(TestGame& game, const std::string& url) {
  auto req = WebRequest::Get(url);
  req->Send(game.engine());
  ASSERT_TRUE(RunFramesUntil(game, [&] { return req->isDone(); }));
}

TEST(SessionCookieTest, SentBackToTheServerThatSetItOnly) {
  StubServer game_server, other;
  game_server.Reply("/players/login",
                    LoginWithCookie("brawl_session=" + kToken + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=60"));
  game_server.Reply("/players/card", StubReply::Json("{}"));
  other.Reply("/x", StubReply::Json("{}"));
  TestGame game;

  // Asked before any login, so request [0] must carry no cookie; the same path after the login is
  // request [1] and must.
  Fetch(game, game_server.url() + "/players/card");
  EXPECT_FALSE(game_server.requestsTo("/players/card")[0].HasHeader("Cookie"));
  Fetch(game, game_server.url() + "/players/login");
  EXPECT_EQ(game.engine().Service<HttpClient>().sessionCookie(), kToken);
  Fetch(game, game_server.url() + "/players/card");
  EXPECT_EQ(game_server.requestsTo("/players/card")[1].Header("Cookie"), "brawl_session=" + kToken);
  Fetch(game, other.url() + "/x");
  EXPECT_FALSE(other.requestsTo("/x")[0].HasHeader("Cookie"));
}

TEST(SessionCookieTest, OddOrExpiringCookiesAreNotSentBack) {
  StubServer stub;
  stub.Reply("/players/card", StubReply::Json("{}"));
  struct Case {
    const char* what;
    std::string header;
    std::string kept;
  };
  // Each header arrives after a login that already set kToken. A kept value of kToken therefore
  // means the session was left standing, and an empty one means the header ended it.
  const std::vector<Case> cases = {
      {"not hex", "brawl_session=abc\"; Path=/", kToken},
      {"other cookie", "tracker=" + kToken, kToken},
      {"max-age 0 ends it", "brawl_session=" + kToken + "; Max-Age=0", ""},
      {"max-age +0 ends it", "brawl_session=" + kToken + "; Max-Age=+0", ""},
      {"unreadable max-age is ignored", "brawl_session=" + kToken + "; Max-Age=soon", kToken},
      {"empty value ends it", "brawl_session=; Path=/", ""},
  };
  for (const auto& c : cases) {
    // A new game for each case, so a session ended or kept by one row cannot reach the next.
    TestGame game;
    stub.ReplyOnce("/players/login", LoginWithCookie("brawl_session=" + kToken));
    Fetch(game, stub.url() + "/players/login");
    stub.ReplyOnce("/players/login", LoginWithCookie(c.header));
    Fetch(game, stub.url() + "/players/login");
    EXPECT_EQ(game.engine().Service<HttpClient>().sessionCookie(), c.kept) << c.what;
  }
}

TEST(SessionCookieTest, SurvivesARestartSealedBesideThePassword) {
  StubServer stub;
  stub.Reply("/players/login", LoginWithCookie("brawl_session=" + kToken + "; Path=/"));
  stub.Reply("/players/card", StubReply::Json("{}"));
  TempDir dir;
  {
    // This game ends with the block, so the second one can know the cookie only from the files in
    // dir.
    TestGame game;
    game->EmplaceService<CredentialStore>(dir.path);
    Fetch(game, stub.url() + "/players/login");
  }
  for (auto& e : std::filesystem::directory_iterator(dir.path)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(bytes.find(kToken), std::string::npos) << e.path();
  }
  TestGame game;
  game->EmplaceService<CredentialStore>(dir.path);
  // No login in this run: a Cookie header here can only come from the store.
  Fetch(game, stub.url() + "/players/card");
  EXPECT_EQ(stub.requestsTo("/players/card")[0].Header("Cookie"), "brawl_session=" + kToken);
  game.engine().Service<HttpClient>().ClearSession();
  // A new store on the same directory shows that clearing removed the saved entry too, not just
  // the value in memory.
  EXPECT_FALSE(CredentialStore(dir.path).Has(kSessionCredential));
}

TEST(SessionCookieTest, StoredOncePerAnswerAndOnlyWhenItChanged) {
  StubServer stub;
  StubReply flood = StubReply::Json(R"({"id":5})");
  // Values 1000 to 2999 come first and kToken last, 2001 Set-Cookie lines in one answer. Saving
  // per line would count far more than one write.
  for (int i = 0; i < 2000; ++i)
    flood.WithHeader("Set-Cookie", "brawl_session=" + std::to_string(1000 + i) + "; Path=/");
  flood.WithHeader("Set-Cookie", "brawl_session=" + kToken + "; Path=/");
  stub.Reply("/players/login", flood);
  TempDir dir;
  TestGame game;
  game->EmplaceService<CredentialStore>(dir.path);
  auto& core = *game.engine().Service<HttpClient>().core();
  int writes = 0;
  // Copied before core.persist is replaced, so the wrapper counts and then calls the real store
  // instead of itself.
  auto store = core.persist;
  core.persist = [&](const std::string& sealed) {
    ++writes;
    store(sealed);
  };
  Fetch(game, stub.url() + "/players/login");
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(game.engine().Service<HttpClient>().sessionCookie(), kToken);  // the last line wins
  Fetch(game, stub.url() + "/players/login");
  EXPECT_EQ(writes, 1);  // the same session again: nothing to write
}

}  // namespace
}  // namespace brawl::testing
