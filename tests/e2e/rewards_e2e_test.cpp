// A player earns coins in the shop (one rewarded video, one share) and from the ad after a lost battle, on a
// real brawl-server; the coin display, the share button and the server's ledger agree, and the daily cap holds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "app/autoplay_battle.h"
#include "app/tour.h"
#include "battle/spawner.h"
#include "content/battle/battle_scene.h"
#include "content/menu/menu_scene.h"
#include "content/menu/menu_screens.h"
#include "e2e/game_run.h"
#include "platform/sdk/house_ads.h"
#include "platform/sdk/social.h"
#include "platform/store/player_prefs.h"
#include "platform/ui/canvas_switcher.h"
#include "rewards/social_share.h"
#include "rewards/utcp.h"

namespace brawl {
namespace {

using testing::GameRun;
using testing::ServerProcess;

int RewardRows(const std::filesystem::path& db, int player) {
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM ledger WHERE player_id = ? AND reason = 'reward' AND delta = 50", -1, &st,
                     nullptr);
  sqlite3_bind_int(st, 1, player);
  int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(h);
  return n;
}

struct Shop {
  static constexpr int kCap = 3;
  ServerProcess server{{"--daily-reward-cap", std::to_string(kCap)}};
  GameRun run{server.url(), 3};
  int me = 0;
  ui::Screen screen;
  // Exchanges started and ended, counted from the log.
  std::atomic<int> started{0}, ended{0};
  std::vector<std::string> answers;
  std::mutex mutex;

  Shop() {
    Engine& e = run.engine();
    e.EmplaceService<CoinServiceSettings>().port = server.coinPort();  // the host is the game server's
    e.log().AddSink([this](const LogLine& line) {
      if (line.text == "UTCP SendMessage") ++started;
      if (line.text == "done send and recv" || line.text.rfind("Socket exception: ", 0) == 0 ||
          line.text == "Error reading data from")
        ++ended;
      if (line.text.rfind("server message received as: ", 0) == 0) {
        std::lock_guard lock(mutex);
        answers.push_back(line.text.substr(28));
      }
    });
    EXPECT_TRUE(server.ready());
    std::string why;
    EXPECT_TRUE(run.SignUp("Dermawan", why)) << why;
    me = PlayerPrefs(e).GetInt(keys::kPlayerId);
  }
  Engine& engine() { return run.engine(); }
  // One frame; a grant the frame started is let through to the coin service before the game goes on, so
  // the fixed clock cannot outrun the real service.
  void Frame() {
    app::PumpFrame(engine());
    while (ended < started) std::this_thread::yield();
  }
  bool FramesUntil(const std::function<bool()>& done, double gameSeconds) {
    const double until = engine().time().unscaledTime() + gameSeconds;
    while (!done()) {
      if (engine().time().unscaledTime() > until) return false;
      Frame();
    }
    return true;
  }
  void BuildShop() {
    Engine& e = engine();
    menu::MenuContext context{e, e.Find(menu::kCanvas)->transform()};
    context.switcher = e.Find(menu::kLoginManager)->GetComponent<CanvasSwitcher>();
    context.mainMenu = e.Find(menu::kCanvasMain)->GetComponent<CanvasGroup>();
    // The menu lays its shop out with the other screens; the test opens it as the main menu's control does.
    screen.root = e.Find("ShopScreen");
    ASSERT_NE(screen.root, nullptr);
    screen.group = screen.root->GetComponent<CanvasGroup>();
    menu::OpenScreen(context, *screen.group);
    for (int i = 0; i < 5; ++i) Frame();
  }
  Button* Control(const char* name) { return engine().Find(name)->GetComponent<Button>(); }
  std::string Coins() {
    return engine().Find("ShopCoinBar")->transform().Find("CoinText")->gameObject().GetComponent<Text>()->text;
  }
  // Plays the house ad now on screen to its end and closes it.
  void WatchAd() {
    ASSERT_TRUE(FramesUntil([&] { return engine().Find(sdk::kHouseAdCanvas) != nullptr; }, 10));
    auto* player = engine().Find(sdk::kHouseAdCanvas)->GetComponent<sdk::HouseAdPlayer>();
    ASSERT_TRUE(FramesUntil([&] { return player->earned(); }, 10));
    ASSERT_TRUE(Control(sdk::kHouseAdClose)->Click());
    Frame();
  }
};

TEST(RewardsOnServer, VideoShareAndDefeatAdEachGrantOnceAndTheCapHolds) {
  Shop s;
  ASSERT_GT(s.me, 0);
  s.BuildShop();
  // The counter shows a loading mark until the balance is known.
  ASSERT_TRUE(s.FramesUntil([&] { return !s.Coins().empty() && s.Coins() != CoinHelper::kCoinLoading; }, 6));
  const int before = std::stoi(s.Coins());
  // The main menu's top bar shows the same coins and the player's name.
  Transform* mainBar = s.engine().Find("MainCoinBar") ? &s.engine().Find("MainCoinBar")->transform() : nullptr;
  ASSERT_NE(mainBar, nullptr);
  EXPECT_EQ(mainBar->Find("CoinText")->gameObject().GetComponent<Text>()->text, s.Coins());
  EXPECT_EQ(mainBar->Find("NameText")->gameObject().GetComponent<Text>()->text, "Dermawan");
  // The refresh control asks for a login refresh and the displays' next tick.
  ASSERT_TRUE(s.Control("RefreshCoinButton")->Click());
  EXPECT_EQ(PlayerPrefs(s.engine()).GetInt(keys::kNeedRefresh), 1);

  // The rewarded video.
  ASSERT_TRUE(s.Control("VideoButton")->Click());
  s.WatchAd();
  // Said once the coin service has confirmed the grant.
  EXPECT_TRUE(s.FramesUntil(
      [&] { return s.engine().Find(menu::kMessageText)->GetComponent<Text>()->text == kRewardMessage; }, 5));
  EXPECT_EQ(RewardRows(s.server.database(), s.me), 1);

  // One share through the desktop dialog.
  ASSERT_TRUE(s.Control("ShareButton")->Click());
  ASSERT_TRUE(s.Control(sdk::kShareCopy)->Click());
  const double sharedAt = s.engine().time().unscaledTime();
  s.Frame();
  EXPECT_EQ(RewardRows(s.server.database(), s.me), 2);
  // The delayed login refresh (2.5 s) brings the balance; the display's next tick (15 s) shows it.
  ASSERT_TRUE(s.FramesUntil([&] { return s.Coins() == std::to_string(before + 100); }, 20));
  EXPECT_LT(s.engine().time().unscaledTime() - sharedAt, 2.5 + 15 + 1);
  // The same day's second share is refused by the button.
  EXPECT_FALSE(s.Control("ShareButton")->Click());
  EXPECT_EQ(s.engine().Find("ShareButton")->transform().Find("Text")->gameObject().GetComponent<Text>()->text,
            kAlreadyShared);

  // A lost battle: the interstitial on the lose panel pays and leads back to the menu.
  std::string why;
  ASSERT_TRUE(app::FillSquadIfEmpty(s.engine(), why)) << why;
  int opponent = 0;
  ASSERT_TRUE(app::PickRandomOpponent(s.engine(), opponent, why)) << why;
  s.engine().LoadScene(kBattleScene);
  Spawner* spawner = nullptr;
  ASSERT_TRUE(s.FramesUntil(
      [&] {
        spawner = s.engine().FindObjectOfType<Spawner>();
        return spawner && !spawner->Penyerang.empty();
      },
      20));
  const std::size_t deaths = spawner->Penyerang.size() + 1;
  for (std::size_t i = 0; i < deaths; ++i) spawner->PenyerangMati();
  s.WatchAd();
  ASSERT_TRUE(s.FramesUntil([&] { return s.engine().activeSceneIndex() == kMenuScene; }, 5));
  EXPECT_EQ(RewardRows(s.server.database(), s.me), 3);

  // Past the cap the service refuses and books nothing.
  s.BuildShop();
  ASSERT_TRUE(s.Control("VideoButton")->Click());
  s.WatchAd();
  EXPECT_EQ(RewardRows(s.server.database(), s.me), Shop::kCap);
  // ... and the player is told so, with the service's reason, not that coins came.
  EXPECT_TRUE(s.FramesUntil(
      [&] {
        return s.engine().Find(menu::kMessageText)->GetComponent<Text>()->text.rfind(kCoinsRefusedPrefix, 0) == 0;
      },
      5));
  std::lock_guard lock(s.mutex);
  ASSERT_EQ(s.answers.size(), 4u);
  EXPECT_EQ(s.answers[3].rfind("REFUSED", 0), 0u) << s.answers[3];
}

TEST(RewardsOnServer, TourWatchesOneAdSharesOnceAndPrintsBothBalances) {
  Shop s;
  s.BuildShop();
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  app::tour::Tour tour{s.engine(), out, {}};
  const bool ok = app::tour::VisitShop(tour);
  std::fclose(out);
  const std::string printed(text, size);
  std::free(text);
  ASSERT_TRUE(ok) << tour.why;
  int before = -1, after = -1;
  ASSERT_EQ(std::sscanf(printed.c_str(), "shop: coins before %d", &before), 1) << printed;
  auto at = printed.find("shop: coins after ");
  ASSERT_NE(at, std::string::npos) << printed;
  after = std::stoi(printed.substr(at + 18));
  EXPECT_EQ(after, before + 100) << printed;
  EXPECT_NE(printed.find("shop: watched one video\nshop: shared once\n"), std::string::npos) << printed;
  EXPECT_EQ(RewardRows(s.server.database(), s.me), 2);
}

}  // namespace
}  // namespace brawl
