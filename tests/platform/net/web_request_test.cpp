// WebRequest against the stub server over loopback: what goes on the wire, result classes, time-outs, routines.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/core/engine.h"
#include "platform/net/http_client.h"
#include "platform/net/web_request.h"
#include "support/test_game.h"
#include "support_net/net_frames.h"
#include "support_net/stub_server.h"
#include "support/scratch.h"

namespace brawl::testing {
namespace {

// Sends real requests from a TestGame to a stub server on loopback and compares both ends: what
// the stub recorded and what the request reports. Transfers advance only as frames run, so a test
// sends, runs frames until isDone(), and then reads result, code, text and error. Settings on the
// HttpClient service are shortened or capped before the send to reach time-outs and size limits
// quickly. The later tests tie a request's life to its owner: a coroutine on a component, or a
// callback that holds the request itself.
TEST(FormTest, FieldsKeepOrderAndArePercentEncoded) {
  WWWForm form;
  form.AddField("email", "a B@c&d=e+f");
  form.AddField("name", "Budi \xC3\xA9");  // UTF-8 stays UTF-8, byte by byte
  form.AddField("player_id", -42);
  form.AddField("card_0", 0);
  form.AddField("empty", "");
  EXPECT_EQ(form.Encode(), "email=a%20B%40c%26d%3De%2Bf&name=Budi%20%C3%A9&player_id=-42&card_0=0&empty=");
}

TEST(WebRequestTest, PostSendsTheFormInOrderAndNoHeadersOfItsOwn) {
  StubServer stub;
  stub.Reply("/players/signup", StubReply::Json(R"({"id":7})"));
  TestGame game;
  WWWForm form;
  form.AddField("email", "abc@XYZ");
  // An empty field is still sent: the stub must list name between email and password.
  form.AddField("name", "");
  form.AddField("password", "p&ss=w+rd");
  auto req = WebRequest::Post(stub.url() + "/players/signup", form);
  req->Send(game.engine());
  ASSERT_TRUE(RunFramesUntil(game, [&] { return req->isDone(); }));

  EXPECT_EQ(req->result(), WebResult::Success);
  EXPECT_EQ(req->responseCode(), 200);
  EXPECT_EQ(req->text(), R"({"id":7})");
  auto got = stub.requestsTo("/players/signup");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(got[0].FieldNames(), (std::vector<std::string>{"email", "name", "password"}));
  EXPECT_EQ(got[0].Field("password"), "p&ss=w+rd");
  // The list is closed, so a header the client adds unasked, such as User-Agent, fails the test by
  // name.
  for (auto& [name, value] : got[0].headers) {
    static const std::vector<std::string> allowed = {"Host",        "Accept",      "Content-Type", "Content-Length",
                                                     "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",   "LOCAL_PORT"};
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end()) << name << ": " << value;
  }
}

TEST(WebRequestTest, GetKeepsTheUrlTailAndHasNoBody) {
  StubServer stub;
  stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
  TestGame game;
  auto req = WebRequest::Get(stub.url() + "/players/gettoprank?id=0");
  // The stub is asked by path alone; the part after the question mark is checked apart as the
  // query.
  req->Send(game.engine());
  ASSERT_TRUE(RunFramesUntil(game, [&] { return req->isDone(); }));
  auto got = stub.requestsTo("/players/gettoprank");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].query, "id=0");
  EXPECT_EQ(got[0].body, "");
  EXPECT_FALSE(got[0].HasHeader("Content-Type"));
}

TEST(WebRequestTest, CompletionIsClassifiedLikeTheServerProtocolTestsIt) {
  StubServer stub;
  stub.Reply("/ok", StubReply::Text(""));
  stub.Reply("/missing", StubReply::Status(404, "not here"));
  // 399 is an odd code chosen to sit just under the 400 range: it still counts as Success, while
  // 404 and 500 are protocol errors that keep their body.
  stub.Reply("/teapot", StubReply::Status(399, "odd but fine"));
  stub.Reply("/boom", StubReply::Status(500, "{}"));
  // The status arrives before the connection breaks, so the table expects code 200 together with
  // ConnectionError. The unused port never answers, hence code 0 there.
  stub.Reply("/drop", StubReply::Drop());
  stub.Reply("/huge", StubReply::Text(std::string(4096, 'x')));
  struct Case {
    std::string url;
    WebResult result;
    long code;
    std::string body;
  };
  const std::vector<Case> cases = {
      {stub.url() + "/ok", WebResult::Success, 200, ""},
      {stub.url() + "/teapot", WebResult::Success, 399, "odd but fine"},
      {stub.url() + "/missing", WebResult::ProtocolError, 404, "not here"},
      {stub.url() + "/boom", WebResult::ProtocolError, 500, "{}"},
      {stub.url() + "/drop", WebResult::ConnectionError, 200, ""},
      {"http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/x", WebResult::ConnectionError, 0, ""},
      {stub.url() + "/huge", WebResult::DataProcessingError, 200, ""},
  };
  TestGame game;
  // Only /huge, with 4096 bytes, passes this cap; it ends as DataProcessingError although its
  // status was 200. The other bodies are a few bytes long.
  game.engine().Service<HttpClient>().settings().maxBodyBytes = 1024;
  std::vector<std::unique_ptr<WebRequest>> reqs;
  for (auto& c : cases) {
    reqs.push_back(WebRequest::Get(c.url));
    reqs.back()->Send(game.engine());  // all in flight at once
  }
  ASSERT_TRUE(
      RunFramesUntil(game, [&] { return std::all_of(reqs.begin(), reqs.end(), [](auto& r) { return r->isDone(); }); }));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& r = *reqs[i];
    EXPECT_EQ(r.result(), cases[i].result) << cases[i].url << " " << r.error();
    EXPECT_EQ(r.responseCode(), cases[i].code) << cases[i].url;
    EXPECT_EQ(r.isNetworkError(), cases[i].result == WebResult::ConnectionError) << cases[i].url;
    EXPECT_EQ(r.isHttpError(), cases[i].result == WebResult::ProtocolError) << cases[i].url;
    if (cases[i].result != WebResult::Success) {
      EXPECT_FALSE(r.error().empty()) << cases[i].url;
    }
    // A body is compared only where it came through whole. For a broken or oversized transfer the
    // table's empty body is a filler and is not checked.
    if (cases[i].result != WebResult::DataProcessingError && cases[i].result != WebResult::ConnectionError) {
      EXPECT_EQ(r.text(), cases[i].body) << cases[i].url;
    }
  }
}

TEST(WebRequestTest, ServerThatNeverAnswersEndsAsConnectionErrorWhileFramesRun) {
  StubServer stub;
  stub.Reply("/players/login", StubReply::Hang());
  TestGame game;
  // The stub never replies, so this limit is what ends the request.
  game.engine().Service<HttpClient>().settings().requestTimeoutMs = 300;
  auto req = WebRequest::Post(stub.url() + "/players/login", WWWForm{});
  req->Send(game.engine());
  // Read after Send, so the measured wait can fall slightly short of 300 ms; the lower bound of
  // 290 leaves room for that.
  const auto started = std::chrono::steady_clock::now();
  int frames = 0;
  auto worst = std::chrono::steady_clock::duration::zero();
  ASSERT_TRUE(RunFramesUntil(game, [&] {
    ++frames;
    return req->isDone();
  }));
  const auto took = std::chrono::steady_clock::now() - started;
  // Frame by frame, no frame waits on the request.
  for (int i = 0; i < 20; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    game.RunFrames(1);
    worst = std::max(worst, std::chrono::steady_clock::now() - t0);
  }
  EXPECT_EQ(req->result(), WebResult::ConnectionError);
  EXPECT_FALSE(req->error().empty());
  EXPECT_GE(took, std::chrono::milliseconds(290)) << req->error();
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_GT(frames, 10);  // frames kept running while it waited
  EXPECT_LT(worst, std::chrono::milliseconds(50));
}

TEST(WebRequestTest, PacedHeadlessTimePassesAtTheRealRateWhileARequestIsInFlight) {
  // A scene that times the wait (an ad's countdown, a battle's length) must see the wait as it was: frames
  // that only wait on sockets would otherwise run many times faster than the wall clock.
  StubServer stub;
  StubReply slow = StubReply::Json("{}");
  // At 2 ms a frame, a 400 ms wait is about 200 frames; at 20 ms of game time each, an unpaced
  // game would count about 4 s.
  slow.delay = std::chrono::milliseconds(400);
  stub.Reply("/players/sendresult", slow);
  {
    TestGame game;
    auto& http = game.engine().Service<HttpClient>();
    http.settings().paceHeadlessTime = true;
    auto req = WebRequest::Post(stub.url() + "/players/sendresult", WWWForm{});
    req->Send(game.engine());
    // Both clocks are read after Send and again after completion, so they span the same wait.
    const double gameStart = game->time().time();
    const auto wallStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunFramesUntil(game, [&] { return req->isDone(); }));
    const double gameTook = game->time().time() - gameStart;
    const double wallTook = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    EXPECT_EQ(req->result(), WebResult::Success);
    const double step = game->time().fixedDeltaTime();
    // Free-running, frames that wait 2 ms each on the sockets count 20 ms of game time each.
    EXPECT_LE(gameTook, wallTook + 2 * step) << "game " << gameTook << " s, wall " << wallTook << " s";
    // The lower bound catches game time that lags: with a 20 ms step it must have moved at least
    // 0.36 s during the 0.4 s delay.
    EXPECT_GE(gameTook, 0.4 - 2 * step);
  }
}

// A loopback listener whose accept queue is full: further connection attempts get no answer at all.
struct FullListener {
  int listener = -1;
  // Held open until the destructor, because closing them early could free places in the queue.
  std::vector<int> fillers;
  int port = 0;
  // Nothing here ever calls accept, so connections that complete stay in the queue and fill it.
  FullListener() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the system pick a free one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 0);
    // getsockname writes the chosen port back into a, which the connects below then use as their
    // target.
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // With a backlog of 0 Linux queues a single connection, so four attempts are more than enough
    // to fill it.
    for (int i = 0; i < 4; ++i) {
      // Non-blocking, because the attempts that get no answer would otherwise hold up the
      // constructor.
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers.push_back(c);
    }
  }
  ~FullListener() {
    for (int c : fillers) ::close(c);
    ::close(listener);
  }
};

TEST(WebRequestTest, ServerThatNeverAcceptsEndsAtTheConnectTimeOut) {
  FullListener full;
  TestGame game;
  auto& settings = game.engine().Service<HttpClient>().settings();
  settings.connectTimeoutMs = 300;
  // Kept far above the connect limit: ending within 5 s shows that the 300 ms connect time-out
  // fired and not this one.
  settings.requestTimeoutMs = 20000;
  auto req = WebRequest::Get("http://127.0.0.1:" + std::to_string(full.port) + "/players/getschools");
  req->Send(game.engine());
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunFramesUntil(game, [&] { return req->isDone(); }));
  EXPECT_EQ(req->result(), WebResult::ConnectionError);
  EXPECT_FALSE(req->error().empty());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(290)) << req->error();
  EXPECT_LT(took, std::chrono::seconds(5)) << req->error();
}

// Sends one request from a coroutine and records how it ended. outcome stays empty until the
// coroutine resumes, so tests poll it to learn of completion. url must be set before the frame
// that runs Start.
class Caller : public Component {
 public:
  std::string url;
  std::string outcome;
  void Start() override { StartCoroutine(Call()); }
  Routine Call() {
    // The request is a local of the coroutine, so it is freed when the routine is; the
    // destroyed-owner test relies on this.
    auto req = WebRequest::Get(url);
    co_await req->Send(engine());
    // A resume that came too early would leave "not done" here instead of a code and text.
    outcome = req->isDone() ? "done " + std::to_string(req->responseCode()) + " " + req->text() : "not done";
  }
};

TEST(WebRequestTest, RoutineResumesOnceTheRequestCompletes) {
  StubServer stub;
  stub.Reply("/slow", StubReply::Text("late"));
  // The one-off reply is served ahead of the standing one. Its 100 ms delay keeps the routine
  // suspended over the first frames, and its text "first" shows which reply was used.
  stub.ReplyOnce("/slow", [] {
    auto r = StubReply::Text("first");
    r.delay = std::chrono::milliseconds(100);
    return r;
  }());
  TestGame game;
  auto* c = game->CreateObject("Caller").AddComponent<Caller>();
  c->url = stub.url() + "/slow";
  // Enough frames for Start to run and send, far too few for the delayed answer.
  game.RunFrames(2);
  EXPECT_EQ(c->outcome, "");
  ASSERT_TRUE(RunFramesUntil(game, [&] { return !c->outcome.empty(); }));
  EXPECT_EQ(c->outcome, "done 200 first");
}

TEST(WebRequestTest, OwnerDestroyedMidFlightDropsTheTransfer) {
  StubServer stub;
  stub.Reply("/hang", StubReply::Hang());
  TestGame game;
  auto& obj = game->CreateObject("Caller");
  auto* c = obj.AddComponent<Caller>();
  c->url = stub.url() + "/hang";
  // Waits until the stub has seen the request, so the owner is destroyed with the transfer truly
  // under way.
  ASSERT_TRUE(RunFramesUntil(game, [&] { return stub.CountTo("/hang") == 1; }));
  auto& client = game.engine().Service<HttpClient>();
  EXPECT_EQ(client.inFlight(), 1);
  // The object takes its component and the suspended routine along; the count is read after two
  // more frames, not at once.
  game->Destroy(obj);
  game.RunFrames(2);
  EXPECT_EQ(client.inFlight(), 0);
}

// A request kept alive only by its own callback (fire and forget) is freed when the game shuts down with it
// still in flight, callbacks unrun, and takes the client's transfer state with it.
TEST(WebRequestTest, InFlightAtShutdownIsLetGoWithoutItsCallbacks) {
  StubServer stub;
  stub.Reply("/hang", StubReply::Hang());
  // Observes the request without owning it, so expired() tells exactly when the last owner let go.
  std::weak_ptr<WebRequest> watch;
  bool called = false;
  {
    TestGame game;
    std::shared_ptr<WebRequest> web = WebRequest::Get(stub.url() + "/hang");
    watch = web;
    // The callback holds a shared_ptr to the request that stores it, a cycle that keeps both
    // alive. Running the callback would break it through the reset; here it never runs, so
    // shutdown has to release it.
    web->OnComplete([web, &called](WebRequest&) mutable {
      called = true;
      web.reset();
    });
    web->Send(game.engine());
    // Drops the test's own reference; from here only the callback's copy and whatever the client
    // holds keep the request alive.
    web.reset();
    ASSERT_TRUE(RunFramesUntil(game, [&] { return stub.CountTo("/hang") == 1; }));
    // Proves the request was still alive just before the game ends, so the expiry checked below is
    // the shutdown's doing.
    ASSERT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired()) << "the request and its callback outlive the game";
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace brawl::testing
