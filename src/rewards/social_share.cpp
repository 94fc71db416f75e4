/*
 * Pays the daily share and keeps the shop's share button, coin refresh and coin counters up to
 * date. ShareCallback stores the day and full date of a successful share in PlayerPrefs, and
 * ShopHelper reads them back each frame to hold the button. Coin refreshes go through GameManager;
 * CoinHelper watches the stored balance, so a counter changes as soon as a new value is written,
 * whoever asked for it.
 */
#include "rewards/social_share.h"

#include <cstdio>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/store/player_prefs.h"
#include "rewards/reward_settings.h"
#include "rewards/utcp.h"

namespace brawl {

std::string TwoDigitDay(int day) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", day);
  return buf;
}

void SocialShare::Awake() {
  auto& sdk = engine().Service<sdk::Social>().provider();
  // The SDK outlives a menu scene, so a later SocialShare finds it initialised and only activates
  // the app, without registering the handlers again.
  if (sdk.IsInitialized()) {
    sdk.ActivateApp();
    return;
  }
  Ref<SocialShare> me = self<SocialShare>();
  // The SDK keeps its hide handler for good, while a shop (and its SocialShare) comes with each menu scene:
  // the handler goes to whichever one lives when the SDK's screens come and go.
  Engine& e = engine();
  sdk.Init(
      [me] {
        if (me) me->InitCallback();
      },
      [&e](bool shown) {
        if (SocialShare* live = e.FindObjectOfType<SocialShare>()) live->OnHideGame(shown);
      });
}

void SocialShare::InitCallback() {
  auto& sdk = engine().Service<sdk::Social>().provider();
  if (sdk.IsInitialized()) {
    sdk.ActivateApp();
  } else {
    engine().log().Info("Failed to initialize the social SDK");
  }
}

void SocialShare::OnHideGame(bool isGameShown) {
  engine().time().SetTimeScale(isGameShown ? 1.0f : 0.0f);
  engine().log().Info("OnHideGame timeScale " + std::to_string(isGameShown ? 1 : 0));
}

void SocialShare::ShareFB() {
  Ref<SocialShare> me = self<SocialShare>();
  engine().Service<sdk::Social>().provider().ShareLink(engine().Service<RewardSettings>().storeLink, "", "", "",
                                                       [me](const sdk::ShareResult& r) {
                                                         if (me) me->ShareCallback(r);
                                                       });
}

void SocialShare::ShareCallback(const sdk::ShareResult& result) {
  if (result.cancelled || !result.error.empty()) {
    engine().log().Info("ShareLink Error: " + result.error);
    return;
  }
  const sdk::Date today = engine().Service<sdk::Calendar>().Today();
  PlayerPrefs prefs(engine());
  // The share is recorded before the coins are sent, so today counts as shared whatever the send
  // returns.
  prefs.SetString(keys::kMisi1, TwoDigitDay(today.day));
  prefs.SetString(kShareDateKey, sdk::IsoDate(today));
  engine().log().Info("ShareLink success!");
  // The reward message comes with the coin service's answer.
  if (!SendCoinReward(engine())) ShowUndelivered(engine());
  Invoke([this] { ReloadPlayerInfo(); }, 2.5, "ReloadPlayerInfo");
}

void SocialShare::ReloadPlayerInfo() { brawl::ReloadPlayerInfo(engine()); }

bool ShopHelper::SharedToday(Engine& engine) {
  PlayerPrefs prefs(engine);
  if (!prefs.HasKey(keys::kMisi1)) return false;
  const sdk::Date today = engine.Service<sdk::Calendar>().Today();
  // The full date decides when there is one: a share stored as "2026-12-23" does not count on
  // 2027-01-23, though the day "23" matches. The day alone serves only when no date is stored.
  if (prefs.HasKey(kShareDateKey)) return prefs.GetString(kShareDateKey) == sdk::IsoDate(today);
  return prefs.GetString(keys::kMisi1) == TwoDigitDay(today.day);
}

void ShopHelper::ShareDaily() {
  PlayerPrefs prefs(engine());
  if (!prefs.HasKey(keys::kMisi1)) return;
  if (SharedToday(engine())) {
    if (btnShareFBText) {
      btnShareFBText->text = kAlreadyShared;
      btnShareFBText->fontSize = 20;
    }
    if (btnShareFB) btnShareFB->interactable = false;
  } else {
    engine().log().Info("belum ke pake " + prefs.GetString(keys::kMisi1));
  }
}

void ShopHelper::RefreshCoin() {
  if (refreshingCoin_) return;  // one refresh at a time: its answer is what the line below reports
  ReloadPlayerInfo(engine());
  GameManager* gm = GameManager::instance(engine()).get();
  if (!gm) return;
  refreshingCoin_ = true;
  if (Text* t = refreshCoinStatus.get()) t->text = kRefreshing;
  if (Button* b = btnRefreshCoin.get()) b->interactable = false;
  // RefreshCoinEnded compares this count with the later one: 3 before and 4 after means a login
  // succeeded and the balance is shown, while 3 and 3 shows the failure text.
  const int before = gm->logins();
  gm->AfterRefresh([ref = self<ShopHelper>(), before] {
    if (ShopHelper* shop = ref.get()) shop->RefreshCoinEnded(before);
  });
}

void ShopHelper::RefreshCoinEnded(int loginsBefore) {
  // Released ahead of the early return below, so a missing manager or label cannot leave the
  // refresh locked.
  refreshingCoin_ = false;
  if (Button* b = btnRefreshCoin.get()) b->interactable = true;
  GameManager* gm = GameManager::instance(engine()).get();
  Text* t = refreshCoinStatus.get();
  if (!gm || !t) return;
  t->text = gm->logins() > loginsBefore ? "Coins: " + std::to_string(gm->GetCurrentPlayerCoin()) : kRefreshFailed;
}

void CoinHelper::Start() {
  StartCoroutine(loadInfo());
  engine().log().Info("Coinhelper");
  InvokeRepeating([this] { Refresh(); }, 2.0, 15.0, "Refresh");
}

void CoinHelper::ShowCoin(int coin) {
  // Set even when no balance is known, so that Update starts watching for the first one.
  filled_ = true;
  // No answer has given a balance yet (a sign-up on its way): a 0 here would be a guess.
  if (!PlayerPrefs(engine()).HasKey(keys::kPlayerCoin)) {
    if (myCoinInfo) myCoinInfo->text = kCoinLoading;
    // An empty optional differs from every int, so the first balance to arrive is shown by Update
    // even if it is 0.
    shown_.reset();
    return;
  }
  if (myCoinInfo) myCoinInfo->text = std::to_string(coin);
  shown_ = coin;
}

void CoinHelper::Update() {
  if (!filled_) return;
  // Read without the getter's log line: this runs every frame.
  PlayerPrefs prefs(engine());
  if (!prefs.HasKey(keys::kPlayerCoin)) return;
  const int coin = prefs.GetInt(keys::kPlayerCoin, 0);
  if (coin != shown_) {
    ShowCoin(coin);
    // The first balance after a sign-up comes with the name.
    if (GameManager* gm = GameManager::instance(engine()).get(); gm && myName && myName->text.empty())
      myName->text = gm->getPlayerName();
  }
}

Routine CoinHelper::loadInfo() {
  // Readiness counts on five passes, at about 0, 1, 2, 3 and 4 seconds. The sixth pass, with
  // counter at 5, gives up even if the manager is ready by then, and the repeating Refresh fills
  // the counter instead.
  for (int counter = 0;; ++counter) {
    GameManager* gm = GameManager::instance(engine()).get();
    const bool ready = gm && gm->GameManagerReady;
    if (counter > 4) co_return;
    if (ready) {
      ShowCoin(gm->GetCurrentPlayerCoin());
      if (myName) myName->text = gm->getPlayerName();
      co_return;
    }
    co_await WaitForSeconds{1};
  }
}

void CoinHelper::Refresh() {
  GameManager* gm = GameManager::instance(engine()).get();
  if (!gm) return;
  // The balance at hand is shown first; one brought by the refresh below reaches the counter
  // through Update.
  ShowCoin(gm->GetCurrentPlayerCoin());
  PlayerPrefs prefs(engine());
  if (prefs.HasKey(keys::kNeedRefresh) && prefs.GetInt(keys::kNeedRefresh) > 0) gm->RefreshPlayerInfo();
  if (myName) myName->text = gm->getPlayerName();
}

}  // namespace brawl
