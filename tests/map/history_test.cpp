// The history screen: the template row takes the first battle, copies follow in the scrolling list.
#include <gtest/gtest.h>

#include "account/offline.h"
#include "content/menu/history_screen.h"
#include "content/menu/menu_scene.h"
#include "map/history.h"
#include "map/map_fixture.h"

namespace brawl {
namespace {

using testing::MapFixture;
using testing::StubReply;

// Drives the menu scene against a stub server and compares the history list on screen with the
// battles in the reply. Battles builds the JSON body, numbering ids from 1 and naming the
// attackers A1, A2 and so on, so that a row's title tells which battle it came from; Rows reads
// the list back from the scene. Each test must sign in and set its reply before loading the menu,
// because the load itself sends the first request, and must wait for the answer before looking at
// rows.
std::string Battles(std::initializer_list<int> results) {
  std::string items;
  int n = 0;
  for (int r : results) {
    if (n) items += ",";
    ++n;
    items += R"({"id":)" + std::to_string(n) + R"(,"penyerang_id":1,"bertahan_id":2,"result":)" + std::to_string(r) +
             R"(,"date":"","penyerang_name":"A)" + std::to_string(n) + R"(","bertahan_name":"B"})";
  }
  return R"({"Items":[)" + items + "]}";
}

struct Row {
  std::string title, result, icon;
};

// Children come back in hierarchy order, so callers can check order as well as content. The
// template is a child too, which is why one row is returned even when no battle arrived. Each
// child must carry a HistoryHelper with both labels and the icon set, as the pointers are used
// directly.
std::vector<Row> Rows(MapFixture& f) {
  std::vector<Row> rows;
  for (Transform* child : f.game.Find("HistoryListContent")->transform().children()) {
    auto* h = child->gameObject().GetComponent<HistoryHelper>();
    rows.push_back({h->title->text, h->result->text, h->iconResult->spriteName});
  }
  return rows;
}

// Only result 1 reads as a success; 0 and 2 both give "Failed". A body that is not JSON ends like
// an empty list, with the bare template and no "Error: " line.
TEST(HistoryTest, RowsFollowTheServersListInOrder) {
  struct Case {
    std::string body;
    std::vector<std::string> results;
    std::vector<std::string> icons;
  } cases[] = {
      {Battles({1, 0, 1}), {"Success", "Failed", "Success"}, {kIconSuccess, kIconFailed, kIconSuccess}},
      {Battles({2}), {"Failed"}, {kIconFailed}},
      // Nothing to show: the template row keeps its layout contents and no copies are made.
      {R"({"Items":[]})", {""}, {""}},
      {"<html>", {""}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    MapFixture f;
    f.SignedIn(42, 300);
    f.stub.Reply("/players/history", StubReply::Json(c.body));
    RegisterMenuScene(f.game.engine());
    f.game.LoadScene(kMenuScene);
    f.game.RunFrames(1);
    ASSERT_TRUE(f.Settle());
    auto rows = Rows(f);
    // Stops here on a wrong count, since the loop indexes the expected lists by row.
    ASSERT_EQ(rows.size(), c.results.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].result, c.results[i]) << i;
      EXPECT_EQ(rows[i].icon, c.icons[i]) << i;
      // An empty expected result marks the untouched template, whose title is "-". Otherwise row i
      // holds battle i + 1, so the middle row of {1, 0, 1} must read "A2 Attack B".
      const std::string title = c.results[i].empty() ? "-" : "A" + std::to_string(i + 1) + " Attack B";
      EXPECT_EQ(rows[i].title, title) << i;
    }
    EXPECT_FALSE(f.game.LoggedError("Error: "));
  }
}

TEST(HistoryTest, AFailedRequestWritesTheErrorLine) {
  MapFixture f;
  f.SignedIn(42, 300);
  f.stub.Reply("/players/history", StubReply::Status(500));
  RegisterMenuScene(f.game.engine());
  f.game.LoadScene(kMenuScene);
  f.game.RunFrames(1);
  ASSERT_TRUE(f.Settle());
  EXPECT_TRUE(f.game.LoggedError("Error: " + f.stub.url() + "/players/history"));
  EXPECT_EQ(Rows(f).size(), 1u);
}

TEST(HistoryTest, AnUnansweredListSaysOfflineAndTheScreenLoadsAgainWhenOpened) {
  MapFixture f;
  f.SignedIn(42, 300);
  // The first request is dropped and the standing reply below answers the next, so the retry
  // brings two battles.
  f.stub.ReplyOnce("/players/history", StubReply::Drop());
  f.stub.Reply("/players/history", StubReply::Json(Battles({1, 0})));
  RegisterMenuScene(f.game.engine());
  f.game.LoadScene(kMenuScene);
  f.game.RunFrames(1);
  ASSERT_TRUE(f.Settle());
  auto* loader = f.game->FindObjectOfType<HistoryLoader>();
  ASSERT_NE(loader, nullptr);
  EXPECT_TRUE(loader->offline());
  EXPECT_EQ(f.Message(), std::string("History: ") + kOfflineRetrying);
  // Both conditions matter: the template alone already counts as one row, so two rows prove that
  // the retried answer was shown.
  ASSERT_TRUE(f.RunUntil([&] { return !loader->offline() && Rows(f).size() == 2; }));
  EXPECT_EQ(f.Message(), "");
  // Opened again: asked afresh, and the rows follow the new list.
  f.stub.Reply("/players/history", StubReply::Json(Battles({1, 0, 1})));
  loader->gameObject().SetActive(false);
  loader->gameObject().SetActive(true);
  ASSERT_TRUE(f.RunUntil([&] { return Rows(f).size() == 3; }));
  // The dropped request, the retry and the reopening make three.
  EXPECT_EQ(f.stub.CountTo("/players/history"), 3);
}

TEST(HistoryTest, ALongHistoryScrolls) {
  MapFixture f;
  f.SignedIn(42, 300);
  f.stub.Reply("/players/history", StubReply::Json(Battles({1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0})));
  RegisterMenuScene(f.game.engine());
  f.game.LoadScene(kMenuScene);
  f.game.RunFrames(1);
  ASSERT_TRUE(f.Settle());
  f.game.Find(menu::kHistoryScreen)->GetComponent<CanvasGroup>()->Show();
  f.game.RunFrames(1);
  auto* content = f.game.Find("HistoryListContent")->GetComponent<RectTransform>();
  const UIRect view = ScreenRect(*f.game.Find(menu::kHistoryList)->GetComponent<RectTransform>());
  // The content must be taller than the viewport, or there would be nothing to scroll.
  EXPECT_GT(content->rect().height, view.height);
  auto& events = f.game->Service<EventSystem>();
  const float y0 = content->anchoredPosition.y;
  EXPECT_TRUE(events.Scroll({view.x + view.width / 2, view.y + view.height / 2}, {0, -3}));
  EXPECT_NE(content->anchoredPosition.y, y0);
}

}  // namespace
}  // namespace brawl
