// The replay requests as the stub server receives them, and the upload queue: a battle's replay goes up only once
// its result has settled, a failed upload is kept and sent again later, and one the server refuses is not.
#include <gtest/gtest.h>

#include <fstream>

#include "account/account_fixture.h"
#include "account/pref_keys.h"
#include "account/result_outbox.h"
#include "gateway/replay_uploads.h"
#include "gateway/server_call.h"
#include "platform/net/http_core.h"
#include "protocol/replay.h"

namespace brawl {
namespace {

using testing::AccountFixture;
using testing::Reporter;
using testing::StartReport;
using testing::StubReply;

// The attacker, defender and result must match the report a test sends, because a replay is
// claimed by those values. The rest is fixed, so a second call with the same arguments gives an
// equal replay to compare against.
protocol::Replay SmallReplay(int attacker, int defender, int result) {
  protocol::Replay r;
  r.build = "test build";
  r.attackerId = attacker;
  r.defenderId = defender;
  r.result = result;
  r.steps = 900;
  r.squad = {1, 2, 0, 0, 0, 0};
  r.keys = {{900, 0}};
  r.deaths = {{"defend", 0, 3, "fight", 400}};
  return r;
}

// Fetches one replay and keeps both the value and how the call ended. `finished` is set last, so a
// test that polls it can then read `got` and `outcome`.
struct ReplayWatcher : Component {
  std::optional<protocol::Replay> got;
  CallOutcome outcome = CallOutcome::Pending;
  bool finished = false;
  Routine Run(int id) {
    // The call is a named local because its outcome is asked for after the await; awaiting a
    // temporary would leave only the value.
    auto call = ServerCall<protocol::Replay>(*this, ServerApi::GetReplay(engine(), id), CallLine::Info("failed {url}"));
    got = co_await call;
    outcome = call.outcome();
    finished = true;
  }
};

// Delivers a result already in the outbox, as a later start does.
struct Later : Component {
  // Filled in by Deliver through the reference, so it means something only once `finished` is
  // true.
  ResultReport report;
  bool finished = false;
  Routine Run(PendingResult r) {
    co_await outbox::Deliver(engine(), r, report);
    finished = true;
  }
};

// Any answered call, after which kept replays may go out.
struct Asker : Component {
  bool finished = false;
  Routine Run() {
    (void)co_await ServerCall<Player>(*this, ServerApi::GetPlayer(engine(), 42), CallLine::None());
    finished = true;
  }
};

// Player 42 signed in at the stub, with every reported result accepted unless a test sets another
// reply for that path. The 42 here is also the attacker in Record and in the reports, and the
// three must agree.
struct UploadFixture : AccountFixture {
  UploadFixture() {
    prefs->SetInt(keys::kPlayerId, 42);
    game->Service<HttpClient>().core()->SetSession(OriginOf(stub.url()), "0123abcd", false);
    stub.Reply("/players/sendresult", StubReply::Json(R"({"id":42,"name":"Budi","coin":600})"));
  }
  // A battle just decided, its replay kept in the data folder as the battle controller keeps it.
  std::string Record(int defender, int result, const std::string& name = "1-1.json") {
    const std::string file = (dir / name).string();
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before Recorded is told of it.
    std::ofstream(file) << protocol::WriteReplay(SmallReplay(42, defender, result));
    replay_uploads::Recorded(game.engine(), file, 42, defender, result);
    return file;
  }
  Reporter* Report(PendingResult r) { return StartReport(game, r); }
  // The queue as it stands now. The statuses seen below are 'w' (waiting for its result), 'u'
  // (uploaded), 'q' (failed, kept for another try) and 'x' (refused, not sent again).
  std::vector<replay_uploads::Entry> Entries() { return replay_uploads::Entries(game.engine()); }
};

TEST(ReplayRequests, UploadListAndFetchGoWithTheSession) {
  AccountFixture f;
  Engine& e = f.game.engine();
  e.Service<HttpClient>().core()->SetSession(OriginOf(f.stub.url()), "0123abcd", false);
  const std::string text = protocol::WriteReplay(SmallReplay(42, 7, 1));
  // In the same order as `targets` below; index 0 is the upload, the one expected to be a POST.
  std::unique_ptr<WebRequest> requests[] = {ServerApi::UploadReplay(e, text), ServerApi::ReplayList(e),
                                            ServerApi::GetReplay(e, 31)};
  const char* targets[] = {"/replays", "/replays/mine", "/replays/31"};
  for (int i = 0; i < 3; ++i) {
    // Forgets the previous turn's request, so the count of one below speaks for this request
    // alone.
    f.stub.ClearRequests();
    requests[i]->Send(e);
    ASSERT_TRUE(f.RunUntil([&] { return requests[i]->isDone(); }));
    auto got = f.stub.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, targets[i]);
    EXPECT_EQ(got[0].method, i == 0 ? "POST" : "GET");
    EXPECT_NE(got[0].Header("Cookie").find("0123abcd"), std::string::npos) << targets[i];
    EXPECT_TRUE(ServerApi::NeedsSession(e, *requests[i])) << targets[i];
  }
  // The upload's body is the replay's text as written, declared as JSON.
  f.stub.ClearRequests();
  auto upload = ServerApi::UploadReplay(e, text);
  upload->Send(e);
  ASSERT_TRUE(f.RunUntil([&] { return upload->isDone(); }));
  auto got = f.stub.requestsTo("/replays");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, text);
  EXPECT_EQ(got[0].contentType, "application/json");
  // Sent again after a new session, it is the same body of the same type.
  auto again = ServerApi::Again(*upload);
  EXPECT_EQ(again->body(), text);
  EXPECT_EQ(again->contentType(), "application/json");
  // Under /replays/ a numeric id needs the session, as /replays/31 did above, while x1 is not such
  // an id and does not.
  EXPECT_FALSE(ServerApi::NeedsSession(e, *WebRequest::Get(f.stub.url() + "/replays/x1")));
}

// Three endings of the same fetch: a readable body is Answered, a body that arrives but is of an
// unknown format is Unreadable, and an error status is Failed.
TEST(ReplayRequests, AFetchedReplayIsReadByTheReplayReader) {
  struct Case {
    const char* what;
    StubReply reply;
    CallOutcome outcome;
  } cases[] = {
      {"a replay", StubReply::Json(protocol::WriteReplay(SmallReplay(42, 7, 1))), CallOutcome::Answered},
      {"another format", StubReply::Json(R"({"format":99})"), CallOutcome::Unreadable},
      {"not the battle's player", StubReply::Status(403, R"({"error":"not your battle"})"), CallOutcome::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccountFixture f;
    f.stub.Reply("/replays/31", c.reply);
    auto* w = f.game->CreateObject("Watcher").AddComponent<ReplayWatcher>();
    w->StartCoroutine(w->Run(31));
    ASSERT_TRUE(f.RunUntil([&] { return w->finished; }));
    EXPECT_EQ(w->outcome, c.outcome);
    // A value comes with Answered and with no other outcome, so a caller can't mistake a failed
    // fetch for an empty replay.
    ASSERT_EQ(w->got.has_value(), c.outcome == CallOutcome::Answered);
    if (w->got) {
      EXPECT_EQ(w->got->defenderId, 7);
      EXPECT_EQ(w->got->deaths, SmallReplay(42, 7, 1).deaths);
    }
  }
}

// What becomes of a waiting replay depends on the result's fate: settled sends it, dropped removes
// its entry, and kept leaves it waiting with nothing sent.
TEST(ReplayUploads, TheReplayFollowsASettledResultOnly) {
  struct Case {
    const char* what;
    StubReply result;
    std::size_t uploads;
    std::string listed;  // the statuses of the listed replays
  } cases[] = {
      {"settled", StubReply::Json(R"({"id":42,"name":"Budi","coin":600})"), 1, "u"},
      {"dropped: the battle had expired", StubReply::Status(409, R"({"error":"no open battle"})"), 0, ""},
      {"kept: no answer", StubReply::Status(503), 0, "w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UploadFixture f;
    // Replaces the accepting reply the fixture's constructor set for this path.
    f.stub.Reply("/players/sendresult", c.result);
    f.stub.Reply("/replays", StubReply::Json(R"({"id":31,"history_id":12})"));
    const std::string file = f.Record(77, 1);
    // The 42, 77 and 1 repeat what Record(77, 1) filed; with other values the replay would not be
    // claimed for this result.
    Reporter* rep = f.Report({0, 42, 77, 1, 5});
    ASSERT_TRUE(f.RunUntil([&] { return rep->finished; }));
    // The reporter finishes with the result, and the upload follows after it, so requests are
    // counted only once this too has gone quiet.
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.stub.requestsTo("/replays").size(), c.uploads);
    std::string listed;
    // One letter per entry: an empty string means no entry is left, and "w" exactly one that is
    // waiting.
    for (const auto& e : f.Entries()) listed += e.status;
    EXPECT_EQ(listed, c.listed);
    if (c.uploads == 0) continue;
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(f.stub.requestsTo("/replays")[0].body, text);
    auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].status, 'u');
    // Both ids come from the stub's reply to the upload and are stored in the entry.
    EXPECT_EQ(entries[0].replayId, 31);
    EXPECT_EQ(entries[0].historyId, 12);
    EXPECT_EQ(entries[0].file, file);
    EXPECT_EQ(entries[0].defender, 77);
  }
}

TEST(ReplayUploads, AResultKeptInTheOutboxTakesItsReplayAlongWhenDeliveredLater) {
  UploadFixture f;
  // Only the first report loses its connection; the later delivery gets the fixture's accepting
  // reply.
  f.stub.ReplyOnce("/players/sendresult", StubReply::Drop());
  f.stub.Reply("/replays", StubReply::Json(R"({"id":31,"history_id":12})"));
  const std::string file = f.Record(0, 0);
  Reporter* rep = f.Report({0, 42, 0, 0, std::nullopt});
  ASSERT_TRUE(f.RunUntil([&] { return rep->finished; }));
  EXPECT_EQ(rep->report.fate, ResultFate::Kept);
  EXPECT_EQ(f.stub.CountTo("/replays"), 0);
  // The replay waits for its result; a later delivery (another start) settles it and uploads the replay.
  auto pending = outbox::Pending(f.game.engine());
  ASSERT_EQ(pending.size(), 1u);
  ASSERT_EQ(f.Entries().size(), 1u);
  EXPECT_EQ(f.Entries()[0].status, 'w');
  // The ticket ties the replay to its pending result, which is how a delivery after a restart
  // finds the right file.
  EXPECT_EQ(f.Entries()[0].ticket, pending[0].ticket);
  EXPECT_EQ(f.Entries()[0].file, file);
  auto* later = f.game->CreateObject("Later").AddComponent<Later>();
  later->StartCoroutine(later->Run(pending[0]));
  ASSERT_TRUE(f.RunUntil([&] { return later->finished; }));
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(later->report.fate, ResultFate::Settled);
  EXPECT_EQ(f.stub.CountTo("/replays"), 1);
  EXPECT_EQ(f.Entries()[0].status, 'u');
  // A replay recorded for another battle is not claimed by a result that is not its own, and is claimed once.
  f.Record(9, 1, "2-2.json");
  // The recorded result is 1 and this claim says 0, so nothing matches. The list still holds just
  // the earlier, uploaded replay, since a recorded replay is not listed until it is claimed.
  replay_uploads::Claim(f.game.engine(), 5, 42, 9, 0);
  EXPECT_EQ(f.Entries().size(), 1u);
  replay_uploads::Claim(f.game.engine(), 5, 42, 9, 1);
  // Ticket 5 has already taken the replay, so ticket 6 finds none: two entries in all, the second
  // with ticket 5.
  replay_uploads::Claim(f.game.engine(), 6, 42, 9, 1);
  ASSERT_EQ(f.Entries().size(), 2u);
  EXPECT_EQ(f.Entries()[1].ticket, 5);
}

TEST(ReplayUploads, AFailedUploadIsKeptAndSentAgainLaterQuietly) {
  UploadFixture f;
  // The first upload gets the 503, and later ones the standing reply below.
  f.stub.ReplyOnce("/replays", StubReply::Status(503));
  f.stub.Reply("/replays", StubReply::Json(R"({"id":31,"history_id":12})"));
  f.stub.Reply("/players/getplayer", StubReply::Json(R"({"id":42,"name":"Budi","coin":600})"));
  f.Record(77, 1);
  Reporter* rep = f.Report({0, 42, 77, 1, 5});
  ASSERT_TRUE(f.RunUntil([&] { return rep->finished; }));
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(rep->report.fate, ResultFate::Settled);  // the player's result is not held up by its replay
  ASSERT_EQ(f.stub.CountTo("/replays"), 1);
  ASSERT_EQ(f.Entries().size(), 1u);
  EXPECT_EQ(f.Entries()[0].status, 'q');
  EXPECT_TRUE(f.game.LoggedContaining("is kept for a later upload (HTTP 503)"));
  // An answer soon after does not bring it back yet; one after the retry wait does.
  auto ask = [&] {
    // A fresh object for each call, since `finished` is never reset. The wait after it leaves time
    // for an upload that the answer sets off.
    auto* a = f.game->CreateObject("Asker").AddComponent<Asker>();
    a->StartCoroutine(a->Run());
    EXPECT_TRUE(f.RunUntil([&] { return a->finished; }));
    EXPECT_TRUE(f.Settle());
  };
  ask();
  EXPECT_EQ(f.stub.CountTo("/replays"), 1);
  // Moves the game's time past the retry wait, so the next answered call may send the kept replay:
  // the count goes from 1 to 2.
  f.game.RunFor(replay_uploads::kRetrySeconds);
  ask();
  EXPECT_EQ(f.stub.CountTo("/replays"), 2);
  EXPECT_EQ(f.Entries()[0].status, 'u');
  EXPECT_EQ(f.Entries()[0].historyId, 12);
  // Uploaded: further answers send nothing.
  f.game.RunFor(replay_uploads::kRetrySeconds);
  // The retry wait has passed again, so a count still at 2 is due to the 'u' status and not to the
  // wait.
  ask();
  EXPECT_EQ(f.stub.CountTo("/replays"), 2);
  // A failed upload may leave an ordinary log line, as checked above, but no error about a replay.
  EXPECT_FALSE(f.game.LoggedError("replay"));
}

TEST(ReplayUploads, ARefusedUploadIsNotSentAgain) {
  UploadFixture f;
  f.stub.Reply("/replays", StubReply::Status(413, R"({"error":"replay too large"})"));
  f.Record(77, 1);
  Reporter* rep = f.Report({0, 42, 77, 1, 5});
  ASSERT_TRUE(f.RunUntil([&] { return rep->finished; }));
  ASSERT_TRUE(f.Settle());
  ASSERT_EQ(f.Entries().size(), 1u);
  // The refused replay stays listed under its own status instead of going back to 'q'.
  EXPECT_EQ(f.Entries()[0].status, 'x');
  f.game.RunFor(replay_uploads::kRetrySeconds);
  // Asks the queue directly, with the wait already over, so only the 'x' status can hold the
  // replay back.
  replay_uploads::SendQueued(f.game.engine());
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.stub.CountTo("/replays"), 1);
}

}  // namespace
}  // namespace brawl
