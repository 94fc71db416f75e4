// A server call from a routine: its failure test, its log lines with URL, body and error filled in, and what
// an answer that cannot be read does.
#include <gtest/gtest.h>

#include <chrono>

#include "account/account_fixture.h"
#include "account/pref_keys.h"
#include "gateway/server_call.h"
#include "platform/net/http_core.h"

namespace brawl {
namespace {

using testing::AccountFixture;
using testing::StubReply;

// Runs server calls from coroutines on components and checks what the awaiting routine receives,
// which log lines appear and when a write is repeated. Each test scripts the stub's replies,
// starts its routines on components of the fixture's engine, then runs frames until the game
// settles or a routine sets its finished flag. An empty optional stands for a call that failed,
// and a finished flag still false for a routine that was stopped at its co_await. The session test
// also prepares stored login data, a session cookie and an expiry time, and counts the logins and
// writes that reach the stub.
struct Caller : Component {
  std::optional<Player> got;
  bool finished = false;
  Routine Run(ServerCall<Player> call) {
    got = co_await std::move(call);
    finished = true;
  }
};

enum class Policy { Default, Quiet, Silent, Stop };

// All policies start from the same failure and received lines, and a policy changes just one
// reaction. By default an HTTP error, a dropped connection and an unreadable answer all write the
// failure line.
ServerCall<Player> Make(const Caller& c, Policy p) {
  auto call = ServerCall<Player>(c, ServerApi::GetPlayer(c.engine(), 42), CallLine::Info("failed {url}"))
                  .Received(CallLine::Info("got {body}"));
  if (p == Policy::Quiet) return std::move(call).QuietOnHttpError();
  if (p == Policy::Silent) return std::move(call).Unreadable(CallLine::None());
  if (p == Policy::Stop) return std::move(call).StopOnUnreadable();
  return call;
}

TEST(ServerCallTest, FailuresAndUnreadableAnswersYieldNothingWithTheCallersLines) {
  struct Case {
    const char* what;
    StubReply reply;
    Policy policy;
    int id;           // the mapped player's id, -1 for none
    bool finished;    // false: the routine was stopped
    std::string got;  // the received line, "" for none
    bool failedLine;  // "failed " + the request's URL was written
  };
  // The first answer has the text "{url}" inside its body. It must be logged as it stands, which
  // shows that a filled-in body is not searched for placeholders again. The received line is also
  // expected for unreadable answers, because the body did arrive, but not for HTTP errors or
  // drops.
  const std::vector<Case> cases = {
      {"answer", StubReply::Json(R"({"id":7,"name":"{url}"})"), Policy::Default, 7, true,
       R"(got {"id":7,"name":"{url}"})", false},
      {"id 0 is still an answer", StubReply::Json("{}"), Policy::Default, 0, true, "got {}", false},
      {"status below 400 is success", StubReply::Json(R"({"id":3})", 399), Policy::Quiet, 3, true, R"(got {"id":3})",
       false},
      {"HTTP error", StubReply::Status(500, "{}"), Policy::Default, -1, true, "", true},
      {"HTTP error, quiet", StubReply::Status(404), Policy::Quiet, -1, true, "", false},
      {"dropped, quiet only for HTTP errors", StubReply::Drop(), Policy::Quiet, -1, true, "", true},
      {"not JSON: the failure line", StubReply::Text("<html>"), Policy::Default, -1, true, "got <html>", true},
      {"bare array, no line", StubReply::Json(R"([{"id":1}])"), Policy::Silent, -1, true, R"(got [{"id":1}])", false},
      {"not JSON stops the routine", StubReply::Text("oops"), Policy::Stop, -1, false, "got oops", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case keeps the log empty at the start, so the checks for absent lines
    // cannot trip over an earlier case.
    AccountFixture f;
    f.stub.Reply("/players/getplayer", c.reply);
    auto* caller = f.game.engine().CreateObject("Caller").AddComponent<Caller>();
    caller->StartCoroutine(caller->Run(Make(*caller, c.policy)));
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(caller->finished, c.finished);
    // "{}" maps to a player with id 0, so -1 is used for "no player" to keep the two apart.
    EXPECT_EQ(caller->got ? caller->got->id : -1, c.id);
    if (c.got.empty()) {
      EXPECT_FALSE(f.game.LoggedContaining("got "));
    } else {
      EXPECT_TRUE(f.game.Logged(c.got));
    }
    EXPECT_EQ(f.game.Logged("failed " + f.stub.url() + "/players/getplayer"), c.failedLine);
    // The line above checks the complete text with its URL; this one also catches a failure line
    // with any other URL when none is expected.
    EXPECT_EQ(f.game.LoggedContaining("failed "), c.failedLine);
    // A stopped routine has to leave the engine's error line, and a routine that ran to its end
    // must not.
    EXPECT_EQ(f.game.LoggedError("routine stopped by an error"), !c.finished);
  }
}

TEST(ServerCallTest, ErrorLinesCarryTheClientsErrorText) {
  AccountFixture f;
  f.stub.Reply("/players/getplayer", StubReply::Drop());
  f.stub.Reply("/players/card", StubReply::Text("nope"));
  struct Lists : Component {
    // Counted after each co_await, so 2 means that both routines went on after their failed calls
    // instead of being stopped.
    int done = 0;
    Routine LoadPlayer() {
      co_await ServerCall<brawl::Player>(*this, ServerApi::GetPlayer(engine(), 1),
                                         CallLine::Error("a: Error: {error}"));
      ++done;
    }
    Routine LoadCards() {
      co_await ServerCall<brawl::Cards>(*this, ServerApi::GetCards(engine(), 1), CallLine::Error("b: Error: {error}"));
      ++done;
    }
  };
  auto* l = f.game.engine().CreateObject("Lists").AddComponent<Lists>();
  // Both routines start before any frame is run, so the prefixes "a:" and "b:" are what tells
  // their log lines apart.
  l->StartCoroutine(l->LoadPlayer());
  l->StartCoroutine(l->LoadCards());
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(l->done, 2);
  std::string a, b;
  for (const auto& line : f.game.log()) {
    if (line.level != LogLevel::Error) continue;
    // rfind with position 0 matches only at the start of the line. The prefix is 10 characters
    // long, so substr(10) leaves just the error text.
    if (line.text.rfind("a: Error: ", 0) == 0) a = line.text.substr(10);
    if (line.text.rfind("b: Error: ", 0) == 0) b = line.text.substr(10);
  }
  EXPECT_FALSE(a.empty()) << "the transfer's own error text";
  EXPECT_EQ(b, "JSON parse error: the text is not JSON");
}

TEST(ServerCallTest, GoesThroughTheCallersEngineWhileAnotherExists) {
  AccountFixture f;
  f.stub.Reply("/players/getplayer", StubReply::Json(R"({"id":5})"));
  auto* caller = f.game.engine().CreateObject("Caller").AddComponent<Caller>();
  Engine other;  // a second engine, made after the caller's
  caller->StartCoroutine(caller->Run(Make(*caller, Policy::Default)));
  // Checked before any frame is run: starting the routine carries it up to its co_await, and that
  // already sends the request.
  EXPECT_EQ(f.game.engine().Service<HttpClient>().inFlight(), 1);
  EXPECT_EQ(other.Service<HttpClient>().inFlight(), 0);
  ASSERT_TRUE(f.RunUntil([&] { return caller->finished; }));
  EXPECT_EQ(caller->got->id, 5);
}

// Takes the answer as a plain string. The body "ok" is not JSON and still counts as an answer, so
// nothing is parsed here.
struct Writer : Component {
  std::optional<std::string> got;
  bool finished = false;
  Routine Run(ServerCall<std::string> call) {
    got = co_await std::move(call);
    finished = true;
  }
};

// Whole seconds since the epoch on the wall clock, the unit in which kSessionExpiresAt is stored
// as text.
long Now() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// A write that needs the player's session goes out with a live one: a lapsed or absent session is renewed by
// a login refresh first, and a write refused for its session (401) is sent once more after the refresh.
TEST(ServerCallTest, AWriteRefusedForItsSessionIsSentOnceMoreAfterOneLoginRefresh) {
  // Lapsed has a cookie for the right server but an expiry 5 seconds in the past. Absent and
  // OtherServer have an expiry an hour ahead, so there the missing cookie or the wrong address
  // alone must cause the login.
  enum class Session { Live, Absent, Lapsed, OtherServer };
  const std::string refused = R"({"error":"no valid session: log in first"})";
  struct Case {
    const char* what;
    Session session;
    std::vector<StubReply> writes;  // once each, then the last one stands
    StubReply login;
    int logins, sends;
    bool answered;
    bool loginFirst;  // the login went out before the first write
  };
  // Max-Age=60 in this cookie is what the expiry check at the end of the test relies on.
  auto login = [] {
    return StubReply::Json(R"({"id":31,"name":"Budi","email":"q@w","password":"Zz9Zz9Zz","coin":280})")
        .WithHeader("Set-Cookie", "brawl_session=00aa11bb; Path=/; HttpOnly; Max-Age=60");
  };
  const std::vector<Case> cases = {
      {"live session, taken", Session::Live, {StubReply::Text("ok")}, login(), 0, 1, true, false},
      {"refused, then taken after the refresh",
       Session::Live,
       {StubReply::Json(refused, 401), StubReply::Text("ok")},
       login(),
       1,
       2,
       true,
       false},
      {"refused twice: sent once more only",
       Session::Live,
       {StubReply::Json(refused, 401)},
       login(),
       1,
       2,
       false,
       false},
      {"refused and the login refused: not sent again",
       Session::Live,
       {StubReply::Json(refused, 401)},
       StubReply::Json(R"({"error":"wrong e-mail or password"})", 401),
       1,
       1,
       false,
       false},
      {"refused and the login unanswered: not sent again",
       Session::Live,
       {StubReply::Json(refused, 401)},
       StubReply::Drop(),
       1,
       1,
       false,
       false},
      {"no session: logs in before the write", Session::Absent, {StubReply::Text("ok")}, login(), 1, 1, true, true},
      {"lapsed session: logs in before the write", Session::Lapsed, {StubReply::Text("ok")}, login(), 1, 1, true, true},
      {"session of another server address", Session::OtherServer, {StubReply::Text("ok")}, login(), 1, 1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AccountFixture f;
    // Queues all replies but the last, which then stands for any further write. With {401, ok} the
    // first write is refused and the second taken; with {401} alone nothing is queued and both are
    // refused.
    for (std::size_t i = 0; i + 1 < c.writes.size(); ++i) f.stub.ReplyOnce("/players/card/submit/", c.writes[i]);
    f.stub.Reply("/players/card/submit/", c.writes.back());
    f.stub.Reply("/players/login", c.login);
    // The stored id, e-mail and password are the same values that the scripted login reply
    // returns.
    f.prefs->SetInt(keys::kPlayerId, 31);
    f.prefs->SetString(keys::kPlayerEmail, "q@w");
    f.creds->Set(keys::kPlayerPassword, "Zz9Zz9Zz");
    Engine& e = f.game.engine();
    auto& core = *e.Service<HttpClient>().core();
    if (c.session != Session::Absent)
      core.SetSession(c.session == Session::OtherServer ? "http://127.0.0.2:1" : OriginOf(f.stub.url()), "0123abcd",
                      false);
    f.prefs->SetString(keys::kSessionExpiresAt, std::to_string(Now() + (c.session == Session::Lapsed ? -5 : 3600)));
    f.AddGameManager();
    auto* w = e.CreateObject("Writer").AddComponent<Writer>();
    w->StartCoroutine(w->Run(
        ServerCall<std::string>(*w, ServerApi::SubmitCards(e, {1, 2, 3, 4, 5, 6}, 31), CallLine::Info("{url} Error"))));
    ASSERT_TRUE(f.RunUntil([&] { return w->finished; }));
    EXPECT_EQ(f.stub.CountTo("/players/login"), c.logins);
    auto writes = f.stub.requestsTo("/players/card/submit/");
    // The count includes the refused write, so 2 means one refusal and one repeat.
    ASSERT_EQ(static_cast<int>(writes.size()), c.sends);
    for (const auto& r : writes) EXPECT_EQ(r.body, writes[0].body) << "the same write each time";
    EXPECT_EQ(w->got.has_value(), c.answered);
    if (c.answered) {
      EXPECT_EQ(*w->got, "ok");
    }
    EXPECT_EQ(f.game.Logged(f.stub.url() + "/players/card/submit/ Error"), !c.answered);
    if (c.logins > 0) {
      // The requests are listed in order of arrival, so comparing the first login's index with the
      // first write's tells whether the session was renewed up front or after a refusal. Only the
      // second way logs that the server asked for a new session.
      const auto all = f.stub.requests();
      std::size_t loginAt = 0, writeAt = 0;
      while (loginAt < all.size() && all[loginAt].path != "/players/login") ++loginAt;
      while (writeAt < all.size() && all[writeAt].path != "/players/card/submit/") ++writeAt;
      EXPECT_EQ(loginAt < writeAt, c.loginFirst);
      EXPECT_EQ(f.game.Logged("the server asked for a new session; logging in again"), !c.loginFirst);
    }
    if (c.sends == 2) {
      EXPECT_TRUE(f.game.Logged("sending " + f.stub.url() + "/players/card/submit/ again with the new session"));
    }
    // A new session is expected only if the login was accepted: the status rules out the 401 and
    // the mode rules out the dropped reply.
    if (c.logins > 0 && c.login.status == 200 && c.login.mode == StubReply::Mode::Answer) {
      // The new session and how long the server gives it.
      EXPECT_EQ(e.Service<HttpClient>().sessionCookie(), "00aa11bb");
      const long expires = std::stol(f.prefs->GetString(keys::kSessionExpiresAt));
      // The test stored an expiry of 3600 seconds ahead or 5 seconds ago, so a value near 60 shows
      // that the login rewrote it. The 5 seconds of tolerance cover the time between storing and
      // checking.
      EXPECT_NEAR(expires, Now() + 60, 5);
      EXPECT_TRUE(ServerApi::SessionUsable(e));
    }
  }
}

}  // namespace
}  // namespace brawl
