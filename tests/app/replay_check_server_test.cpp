// The operator's verifier against a stub game server over loopback: it fetches the unchecked replays, plays each
// again and posts each verdict; exit 0 when all agree, 1 when any differs, 2 when the server cannot be asked or
// told.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/options.h"
#include "app/replay.h"
#include "app/replay_recording.h"
#include "support/scratch.h"
#include "support_net/stub_server.h"

namespace brawl::app {
namespace {

using testing::StubReply;

struct Served {
  std::string replay1, replay2;  // what /replays/1 and /replays/2 answer
  StubReply verdict = StubReply::Json("{}");
  bool listed = true;
};

int Check(testing::StubServer& stub, const Served& s) {
  if (s.listed) stub.Reply("/replays/unchecked", StubReply::Json(R"({"Items":[{"id":1},{"id":2}]})"));
  stub.Reply("/replays/1", s.replay1.empty() ? StubReply::Status(500, "busy") : StubReply::Json(s.replay1));
  stub.Reply("/replays/2", StubReply::Json(s.replay2));
  stub.Reply("/replays/1/verdict", s.verdict);
  stub.Reply("/replays/2/verdict", s.verdict);
  AppOptions o;
  o.replay.checkServer = stub.url() + "/";
  o.replay.jobs = 2;
  return RunReplay(o);
}

nlohmann::json Verdict(const testing::StubServer& stub, int id) {
  const auto posts = stub.requestsTo("/replays/" + std::to_string(id) + "/verdict");
  if (posts.size() != 1) return nullptr;
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_NE(posts[0].contentType.find("application/json"), std::string::npos);
  return nlohmann::json::parse(posts[0].body, nullptr, false);
}

TEST(ReplayCheckServer, EachReplayIsPlayedAgainAndItsVerdictPosted) {
  const protocol::Replay good = Record(4);
  protocol::Replay changed = Record(5);
  changed.keys = {{changed.steps + 1, 0}};  // one input changed: the player held nothing
  const std::string goodText = protocol::WriteReplay(good), changedText = protocol::WriteReplay(changed);
  {
    SCOPED_TRACE("all agree");
    testing::StubServer stub;
    EXPECT_EQ(Check(stub, {goodText, goodText}), 0);
    for (int id : {1, 2}) {
      const auto v = Verdict(stub, id);
      ASSERT_TRUE(v.is_object()) << id;
      EXPECT_EQ(v["agrees"], true);
      EXPECT_EQ(v["result"], good.result);
      EXPECT_EQ(v["difference"], "");
    }
    // Asked again after the batch: no replay it has not seen, so it stops.
    EXPECT_EQ(stub.CountTo("/replays/unchecked"), 2);
  }
  {
    SCOPED_TRACE("one differs");
    testing::StubServer stub;
    EXPECT_EQ(Check(stub, {goodText, changedText}), 1);
    EXPECT_EQ(Verdict(stub, 1)["agrees"], true);
    const auto v = Verdict(stub, 2);
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v["agrees"], false);
    EXPECT_NE(v["difference"].get<std::string>().find("death"), std::string::npos) << v.dump();
  }
  {
    SCOPED_TRACE("a text that is no replay is a verdict too");
    testing::StubServer stub;
    EXPECT_EQ(Check(stub, {goodText, R"({"format":9})"}), 1);
    EXPECT_EQ(Verdict(stub, 2)["agrees"], false);
  }
}

TEST(ReplayCheckServer, AServerThatCannotBeAskedOrToldIsAnError) {
  const std::string text = protocol::WriteReplay(Record(4));
  {
    SCOPED_TRACE("a replay cannot be fetched");
    testing::StubServer stub;
    EXPECT_EQ(Check(stub, {"", text}), 2);
    EXPECT_EQ(stub.CountTo("/replays/1/verdict"), 0);
    EXPECT_EQ(stub.CountTo("/replays/2/verdict"), 1);  // the others are still checked
  }
  {
    SCOPED_TRACE("a verdict is refused");
    testing::StubServer stub;
    EXPECT_EQ(Check(stub, {text, text, StubReply::Status(403, R"({"error":"loopback only"})")}), 2);
  }
  {
    SCOPED_TRACE("no list of unchecked replays");
    testing::StubServer stub;
    Served s{text, text};
    s.listed = false;  // 404
    EXPECT_EQ(Check(stub, s), 2);
    EXPECT_EQ(stub.CountTo("/replays/1"), 0);
  }
  {
    SCOPED_TRACE("nobody listens");
    AppOptions o;
    o.replay.checkServer = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
    EXPECT_EQ(RunReplay(o), 2);
  }
}

}  // namespace
}  // namespace brawl::app
