// A server call from a routine: its failure test, its log lines with URL, body and error filled in, and what
// an answer that cannot be read does.
#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "account/server_call.h"

namespace brawl {
namespace {

using testing::AccountFixture;
using testing::StubReply;

// Awaits one call and records the outcome. An empty got with finished true means the call yielded
// nothing and the routine went on, while finished false means the routine never got past the
// await.
struct Caller : Component {
  std::optional<Player> got;
  bool finished = false;
  // The call is taken by value so that it lives in the coroutine's frame and outlasts the caller's
  // expression while the routine is suspended.
  Routine Run(ServerCall<Player> call) {
    got = co_await std::move(call);
    finished = true;
  }
};

enum class Policy { Default, Quiet, Silent, Stop };

// Each policy changes one aspect of the same call, whose failure and received lines start with
// "failed " and "got " so the tests can tell them apart. The option methods are called on a moved
// call because it is a named variable here.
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
    // -1 stands for no player because 0 is a real outcome: the body "{}" maps to a player with id
    // 0.
    int id;             // the mapped player's id, -1 for none
    bool finished;      // false: the routine was stopped
    std::string got;    // the received line, "" for none
    bool failedLine;    // "failed " + the request's URL was written
  };
  // The first case has the text {url} inside the body. It must reach the log unchanged, so
  // inserted text is not searched for placeholders again. Status 399 marks the upper edge of
  // success.
  const std::vector<Case> cases = {
      {"answer", StubReply::Json(R"({"id":7,"name":"{url}"})"), Policy::Default, 7, true,
       R"(got {"id":7,"name":"{url}"})", false},
      {"id 0 is still an answer", StubReply::Json("{}"), Policy::Default, 0, true, "got {}", false},
      {"status below 400 is success", StubReply::Json(R"({"id":3})", 399), Policy::Quiet, 3, true,
       R"(got {"id":3})", false},
      {"HTTP error", StubReply::Status(500, "{}"), Policy::Default, -1, true, "", true},
      {"HTTP error, quiet", StubReply::Status(404), Policy::Quiet, -1, true, "", false},
      {"dropped, quiet only for HTTP errors", StubReply::Drop(), Policy::Quiet, -1, true, "", true},
      {"not JSON: the failure line", StubReply::Text("<html>"), Policy::Default, -1, true, "got <html>", true},
      {"bare array, no line", StubReply::Json(R"([{"id":1}])"), Policy::Silent, -1, true, R"(got [{"id":1}])",
       false},
      {"not JSON stops the routine", StubReply::Text("oops"), Policy::Stop, -1, false, "got oops", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AccountFixture f;
    f.stub.Reply("/players/getplayer", c.reply);
    auto* caller = f.game.engine().CreateObject("Caller").AddComponent<Caller>();
    caller->StartCoroutine(caller->Run(Make(*caller, c.policy)));
    // Waits for activity to settle instead of for finished, which stays false in the case where
    // the routine is stopped.
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(caller->finished, c.finished);
    EXPECT_EQ(caller->got ? caller->got->id : -1, c.id);
    if (c.got.empty()) {
      // After an HTTP error the received line is not written, even though the 500 case has the
      // body "{}".
      EXPECT_FALSE(f.game.LoggedContaining("got "));
    } else {
      EXPECT_TRUE(f.game.Logged(c.got));
    }
    EXPECT_EQ(f.game.Logged("failed " + f.stub.url() + "/players/getplayer"), c.failedLine);
    // The check above looks for the exact URL. This one also catches a failure line written with
    // wrong text when none is expected.
    EXPECT_EQ(f.game.LoggedContaining("failed "), c.failedLine);
    // The stop is logged as an error exactly when the routine did not finish, so it does not end
    // silently.
    EXPECT_EQ(f.game.LoggedError("routine stopped by an error"), !c.finished);
  }
}

// Covers the two sources of {error}: a transfer that breaks off and an answer that arrives but
// cannot be parsed.
TEST(ServerCallTest, ErrorLinesCarryTheClientsErrorText) {
  AccountFixture f;
  f.stub.Reply("/players/getplayer", StubReply::Drop());
  f.stub.Reply("/players/card", StubReply::Text("nope"));
  struct Lists : Component {
    int done = 0;
    Routine LoadPlayer() {
      co_await ServerCall<brawl::Player>(*this, ServerApi::GetPlayer(engine(), 1), CallLine::Error("a: Error: {error}"));
      ++done;
    }
    Routine LoadCards() {
      co_await ServerCall<brawl::Cards>(*this, ServerApi::GetCards(engine(), 1), CallLine::Error("b: Error: {error}"));
      ++done;
    }
  };
  auto* l = f.game.engine().CreateObject("Lists").AddComponent<Lists>();
  l->StartCoroutine(l->LoadPlayer());
  l->StartCoroutine(l->LoadCards());
  ASSERT_TRUE(f.Settle());
  // Both routines run on past their failed call, since neither asked to stop on an unreadable
  // answer.
  EXPECT_EQ(l->done, 2);
  std::string a, b;
  for (const auto& line : f.game.log()) {
    if (line.level != LogLevel::Error) continue;
    // rfind with position 0 tests for a prefix. "a: Error: " is 10 characters long, so substr(10)
    // leaves just the inserted error text.
    if (line.text.rfind("a: Error: ", 0) == 0) a = line.text.substr(10);
    if (line.text.rfind("b: Error: ", 0) == 0) b = line.text.substr(10);
  }
  // The wording of a transfer error is not fixed here, so it only has to be present, while the
  // parse error is compared in full.
  EXPECT_FALSE(a.empty()) << "the transfer's own error text";
  EXPECT_EQ(b, "JSON parse error: the text is not JSON");
}

TEST(ServerCallTest, GoesThroughTheCallersEngineWhileAnotherExists) {
  AccountFixture f;
  f.stub.Reply("/players/getplayer", StubReply::Json(R"({"id":5})"));
  auto* caller = f.game.engine().CreateObject("Caller").AddComponent<Caller>();
  // If the call picked up the most recently made engine instead of its caller's, the request would
  // be counted in this one.
  Engine other;  // a second engine, made after the caller's
  caller->StartCoroutine(caller->Run(Make(*caller, Policy::Default)));
  // No frame has run yet, so starting the routine already puts the request in flight.
  EXPECT_EQ(f.game.engine().Service<HttpClient>().inFlight(), 1);
  EXPECT_EQ(other.Service<HttpClient>().inFlight(), 0);
  ASSERT_TRUE(f.RunUntil([&] { return caller->finished; }));
  EXPECT_EQ(caller->got->id, 5);
}

}  // namespace
}  // namespace brawl
