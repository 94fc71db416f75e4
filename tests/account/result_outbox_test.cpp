// The result outbox against the stub server: a result is stored before it is sent, settled once, kept while
// the server does not answer and delivered once it does (at start, after any answered request, on Retry),
// and dropped with the reason when the server will never take it.
#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "account/result_outbox.h"
#include "gateway/server_call.h"
#include "platform/net/http_core.h"

namespace brawl {
namespace {

using testing::AccountFixture;
using testing::Reporter;
using testing::StartReport;
using testing::StubReply;

// Prepares the stub, the stores and a session, but does not create the GameManager. Tests can thus
// place results in the outbox before Start, as an earlier run would have. Until Start has run, gm
// is null and Message must not be called.
struct OutboxFixture : AccountFixture {
  GameManager* gm = nullptr;
  OutboxFixture() {
    stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
    // The player's coin here equals the seeded preference, so a refresh leaves 500 in place and
    // another amount must come from a sendresult answer.
    stub.Reply("/players/getplayer", StubReply::Json(R"({"id":42,"name":"Budi","coin":500})"));
    prefs->SetInt(keys::kPlayerId, 42);
    prefs->SetInt(keys::kPlayerCoin, 500);
    // A live session, so that a result goes out without a login first.
    game->Service<HttpClient>().core()->SetSession(OriginOf(stub.url()), "0123abcd", false);
  }
  void Start() {
    gm = AddGameManager();
    game.RunFrames(1);
    // A fatal assertion returns from Start only, not from the test that called it, so the test
    // body goes on after a failure here.
    ASSERT_TRUE(Settle());
  }
  Reporter* Report(PendingResult r) { return StartReport(game, r); }
  // Text in a hidden panel counts as no message, so leftovers from an earlier alert are not
  // mistaken for a new one.
  std::string Message() const { return gm->alertPanel->activeSelf() ? gm->messageText->text : ""; }
};

// The values after the first go out as penyerang_id 42, bertahan_id 77, result 1 and school_id 5,
// as the form check in the first test shows.
const PendingResult kWon{0, 42, 77, 1, 5};

// The fate follows from the reply: a success settles the result even if the body is unreadable,
// while 500, 503, 429 and a lost connection keep it for later. 409 and 400 drop it, since sending
// it again would not help.
TEST(ResultOutbox, EachAnswerSettlesKeepsOrDropsTheResult) {
  struct Case {
    const char* what;
    StubReply reply;
    ResultFate fate;
    // For a 409 the player is given the fixed kExpiredReason, while for the 400 the server's own
    // error text is passed on.
    std::string reason;  // for a dropped result
    // The coin preference expected afterwards: 600 when the answer is a readable player, otherwise
    // the seeded 500.
    int coin;
  };
  const std::vector<Case> cases = {
      {"taken", StubReply::Json(R"({"id":42,"name":"Budi","coin":600})"), ResultFate::Settled, "", 600},
      {"taken, an answer that is no player", StubReply::Text("<html>ok</html>"), ResultFate::Settled, "", 500},
      {"server error", StubReply::Status(500), ResultFate::Kept, "", 500},
      {"database busy", StubReply::Json(R"({"error":"database busy, try again"})", 503), ResultFate::Kept, "", 500},
      {"too many results for now", StubReply::Json(R"({"error":"too many results"})", 429), ResultFate::Kept, "", 500},
      {"connection lost", StubReply::Drop(), ResultFate::Kept, "", 500},
      {"battle no longer open", StubReply::Json(R"({"error":"no open battle against this defender"})", 409),
       ResultFate::Dropped, outbox::kExpiredReason, 500},
      {"refused", StubReply::Json(R"({"error":"school_id is not a school"})", 400), ResultFate::Dropped,
       "school_id is not a school", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OutboxFixture f;
    f.Start();
    f.stub.Reply("/players/sendresult", c.reply);
    auto* rep = f.Report(kWon);
    ASSERT_TRUE(f.RunUntil([&] { return rep->finished; }));
    EXPECT_EQ(rep->report.fate, c.fate);
    // One request even for a kept result: the failure does not trigger an immediate resend.
    EXPECT_EQ(f.stub.CountTo("/players/sendresult"), 1);
    EXPECT_EQ(f.stub.requestsTo("/players/sendresult")[0].form,
              (std::vector<std::pair<std::string, std::string>>{
                  {"penyerang_id", "42"}, {"bertahan_id", "77"}, {"result", "1"}, {"school_id", "5"}}));
    // A kept result is the only one still in the outbox; settled and dropped ones are removed.
    EXPECT_EQ(outbox::Pending(f.game.engine()).size(), c.fate == ResultFate::Kept ? 1u : 0u);
    if (c.fate == ResultFate::Dropped) {
      EXPECT_EQ(rep->report.reason, c.reason);
    }
    EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), c.coin);
    f.gm->TellResult(rep->report);
    // A settled result is told with no message at all. The refused case reads as kDroppedPrefix,
    // then "school_id is not a school", then a full stop.
    const std::string told = c.fate == ResultFate::Kept      ? std::string(outbox::kKeptMessage)
                             : c.fate == ResultFate::Dropped ? outbox::kDroppedPrefix + c.reason + "."
                                                             : "";
    EXPECT_EQ(f.Message(), told);
  }
}

TEST(ResultOutbox, TheResultIsStoredBeforeItGoesOut) {
  OutboxFixture f;
  f.Start();
  // The server takes the request but does not answer, which holds the result in the in-flight
  // state for the checks below.
  f.stub.Reply("/players/sendresult", StubReply::Hang());
  f.Report(kWon);
  // No frame has run since Report, so this shows the result was stored as part of starting the
  // report.
  EXPECT_EQ(outbox::Pending(f.game.engine()).size(), 1u);
  ASSERT_TRUE(f.RunUntil([&] { return f.stub.CountTo("/players/sendresult") == 1; }));
  // Were the program to end now, the next start would find it.
  auto kept = outbox::Pending(f.game.engine());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].bertahan_id, 77);
  EXPECT_EQ(kept[0].school_id, 5);
}

// Each trigger begins with an undelivered result, then the server recovers and the trigger alone
// must get it delivered. The end of the loop shows that further triggers do not send it twice.
TEST(ResultOutbox, AKeptResultIsDeliveredOnceWhenTheServerAnswersAgain) {
  enum class Trigger { LaterRequest, Retry, NextStart };
  for (Trigger t : {Trigger::LaterRequest, Trigger::Retry, Trigger::NextStart}) {
    SCOPED_TRACE(static_cast<int>(t));
    OutboxFixture f;
    // Sends fail from here until the reply is replaced further down.
    f.stub.Reply("/players/sendresult", StubReply::Drop());
    if (t == Trigger::NextStart) {
      // What an earlier run left behind.
      outbox::Put(f.game.engine(), kWon);
    } else {
      f.Start();
      auto* rep = f.Report(kWon);
      ASSERT_TRUE(f.RunUntil([&] { return rep->finished; }));
      ASSERT_EQ(rep->report.fate, ResultFate::Kept);
      if (t == Trigger::Retry) {
        // Retry while the server is still away: kept, and said so.
        f.gm->RetryPendingResults();
        ASSERT_TRUE(f.RunUntil([&] { return !f.gm->deliveringResults(); }));
        EXPECT_EQ(f.Message(), outbox::kKeptMessage);
        // The first report and the failed Retry make two. The record is then cleared so that the
        // final count covers the delivery alone.
        EXPECT_EQ(f.stub.CountTo("/players/sendresult"), 2);
        f.stub.ClearRequests();
      }
    }
    f.stub.Reply("/players/sendresult", StubReply::Json(R"({"id":42,"name":"Budi","coin":600})"));
    if (t == Trigger::LaterRequest) {
      // Forgets the failed first send, for the same final count of 1.
      f.stub.ClearRequests();
      f.gm->initPlayer();  // any request the server answers
    } else if (t == Trigger::Retry) {
      f.gm->RetryPendingResults();
    } else {
      f.Start();
    }
    ASSERT_TRUE(f.RunUntil([&] { return outbox::Pending(f.game.engine()).empty(); }));
    // getplayer answers with 500 coins and sendresult with 600, so 600 here means the delivery's
    // answer was the one written last. The start case is left out of this check.
    if (t != Trigger::NextStart) {
      EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 600);  // the answer is mirrored
    }
    ASSERT_TRUE(f.Settle());
    f.gm->DeliverPendingResults();  // nothing left: nothing more is sent
    f.gm->initPlayer();
    ASSERT_TRUE(f.Settle());
    // Neither the explicit delivery nor the extra answered request above may send the settled
    // result again.
    EXPECT_EQ(f.stub.CountTo("/players/sendresult"), 1);
    EXPECT_EQ(f.Message(), outbox::kDeliveredMessage);
  }
}

// One start works through both stored results in order: the first is answered with 409 and
// dropped, and this must not hold back the second.
TEST(ResultOutbox, AnExpiredResultIsDroppedWithTheReasonAndTheNextOneStillGoes) {
  OutboxFixture f;
  outbox::Put(f.game.engine(), kWon);
  // This result has no school, so its form must leave school_id out entirely instead of sending an
  // empty field.
  outbox::Put(f.game.engine(), {0, 42, 0, 0, std::nullopt});
  f.stub.ReplyOnce("/players/sendresult", StubReply::Json(R"({"error":"no open battle"})", 409));
  f.stub.Reply("/players/sendresult", StubReply::Json(R"({"id":42,"name":"Budi","coin":480})"));
  f.Start();
  ASSERT_TRUE(f.RunUntil([&] { return outbox::Pending(f.game.engine()).empty(); }));
  ASSERT_TRUE(f.Settle());
  auto sent = f.stub.requestsTo("/players/sendresult");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].FieldNames(), (std::vector<std::string>{"penyerang_id", "bertahan_id", "result"}));
  // Both outcomes share one alert. The delivered line comes first, although the drop happened
  // before the delivery.
  EXPECT_EQ(f.Message(),
            std::string(outbox::kDeliveredMessage) + "\n" + outbox::kDroppedPrefix + outbox::kExpiredReason + ".");
}

}  // namespace
}  // namespace brawl
