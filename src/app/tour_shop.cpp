// Tour visits of the shop screens: one rewarded video, one share, the balance before and after.
#include <atomic>
#include <functional>
#include <thread>

#include "app/autoplay_battle.h"
#include "app/tour.h"
#include "content/menu/menu_scene.h"
#include "platform/core/engine.h"
#include "platform/sdk/house_ads.h"
#include "platform/sdk/social.h"
#include "platform/ui/canvas_switcher.h"
#include "platform/ui/widgets.h"
#include "rewards/social_share.h"
#include "app/window_session.h"
#include "platform/log/terminal.h"

namespace brawl::app::tour {
namespace {

// Frames for the shop: a grant a frame started reaches the coin service before the next frame, so the
// headless clock cannot run past the service's answer.
class ShopDriver {
 public:
  explicit ShopDriver(Engine& e) : e_(e) {
    // Requests are counted from log text: one line marks a start, and any of three others marks an
    // end. The strings must stay equal to what the socket code logs; a start whose end is not
    // recognised would keep Frame waiting until the run limit passes.
    sink_ = e.log().AddSink([this](const LogLine& line) {
      if (line.text == "UTCP SendMessage") ++started_;
      if (line.text == "done send and recv" || line.text == "Error reading data from" ||
          line.text.rfind("Socket exception: ", 0) == 0)
        ++ended_;
    });
  }
  // The sink holds a pointer to this driver, so it must be removed before the counters go.
  ~ShopDriver() { e_.log().RemoveSink(sink_); }
  // Runs one frame, then holds the calling thread while more requests have started than ended.
  // With 3 started and 2 ended it yields until the third ends; with equal counts it returns at
  // once. The end has to be logged from another thread, since this one is busy waiting.
  void Frame() {
    PumpFrame(e_);
    const RunLimit& limit = e_.Service<RunLimit>();
    while (ended_ < started_ && !limit.passed()) std::this_thread::yield();
  }
  // The condition is tested before the deadline, so one that already holds runs no frame, and one
  // met by the last frame still succeeds even if that frame passed the deadline. Unscaled time
  // keeps the limit independent of the game's time scale.
  bool Until(const std::function<bool()>& done, double gameSeconds) {
    const double until = e_.time().unscaledTime() + gameSeconds;
    const RunLimit& limit = e_.Service<RunLimit>();
    while (!done()) {
      if (e_.time().unscaledTime() > until || limit.passed()) return false;
      Frame();
    }
    return true;
  }
  Button* Control(const char* name) {
    GameObject* o = e_.Find(name);
    return o ? o->GetComponent<Button>() : nullptr;
  }
  // A missing parent, child or text component gives an empty string, which the caller treats as
  // not yet known. Inside this class the method's name hides the Text type, hence the qualified
  // brawl::Text.
  std::string Text(const char* parent, const char* child) {
    GameObject* o = e_.Find(parent);
    Transform* t = o ? o->transform().Find(child) : nullptr;
    brawl::Text* text = t ? t->gameObject().GetComponent<brawl::Text>() : nullptr;
    return text ? text->text : std::string();
  }
  // Plays the house ad on screen to its end and closes it.
  bool WatchAd(std::string& why) {
    // The limits of 15 and 70 seconds cover the ad appearing and the reward being earned. Closing
    // comes only after the reward, and each failure leaves its own reason in why.
    if (!Until([&] { return e_.Find(sdk::kHouseAdCanvas) != nullptr; }, 15)) return (why = "no ad was shown"), false;
    auto* player = e_.Find(sdk::kHouseAdCanvas)->GetComponent<sdk::HouseAdPlayer>();
    if (!player || !Until([&] { return player->earned(); }, 70)) return (why = "the ad did not play to its end"), false;
    Button* close = Control(sdk::kHouseAdClose);
    if (!close || !close->Click()) return (why = "the ad cannot be closed"), false;
    Frame();
    return true;
  }

 private:
  Engine& e_;
  int sink_ = 0;
  // Atomic because the log sink may raise them on a socket thread while Frame compares them.
  std::atomic<int> started_{0}, ended_{0};
};

}  // namespace

bool VisitShop(Tour& tour) {
  Engine& e = tour.engine;
  ShopDriver d(e);
  GameObject* shop = e.Find("ShopScreen");
  auto* group = shop ? shop->GetComponent<CanvasGroup>() : nullptr;
  if (!group) return (tour.why = "the menu has no shop screen"), false;
  // The empty body is deliberate: a successful click has already opened the shop. Otherwise the
  // canvas switcher swaps it with the main canvas, and without a switcher the group is simply
  // shown.
  if (Button* open = d.Control("ShopButton"); open && open->Click()) {
  } else if (GameObject* lm = e.Find(menu::kLoginManager); lm && lm->GetComponent<CanvasSwitcher>()) {
    GameObject* main = e.Find(menu::kCanvasMain);
    lm->GetComponent<CanvasSwitcher>()->Switch(*group, *main->GetComponent<CanvasGroup>());
  } else {
    group->Show();
  }
  // The balance counts as known only when the text is neither empty nor the loading placeholder,
  // so the later comparison starts from a real value.
  auto known = [&] {
    const std::string coins = d.Text("ShopCoinBar", "CoinText");
    return !coins.empty() && coins != CoinHelper::kCoinLoading;
  };
  if (!d.Until(known, 8)) return (tour.why = "the shop shows no coins"), false;
  const std::string before = d.Text("ShopCoinBar", "CoinText");
  PrintLineF(tour.out, "shop: coins before %s", before.c_str());
  ScreenshotMoment(e, "shop");

  Button* video = d.Control("VideoButton");
  if (!video || !video->Click()) return (tour.why = "the video control cannot be pressed"), false;
  if (!d.WatchAd(tour.why)) return false;
  PrintLineF(tour.out, "shop: watched one video");

  Button* share = d.Control("ShareButton");
  // A share control that cannot be pressed is reported as already shared and does not fail the
  // visit. Once it has been pressed, a missing copy control does.
  if (share && share->Click()) {
    Button* copy = d.Control(sdk::kShareCopy);
    if (!copy || !copy->Click()) return (tour.why = "the share dialog cannot be used"), false;
    PrintLineF(tour.out, "shop: shared once");
  } else {
    PrintLineF(tour.out, "shop: %s", kAlreadyShared);
  }
  // The delayed login refresh brings the new balance and the display's next tick shows it.
  d.Until([&] { return d.Text("ShopCoinBar", "CoinText") != before; }, 20);
  // The wait above may run out without a change; the balance is then printed as it stands and the
  // visit goes on.
  PrintLineF(tour.out, "shop: coins after %s", d.Text("ShopCoinBar", "CoinText").c_str());
  // The manual refresh, which says what it brought (the reward's message closed first, as a player would).
  if (GameObject* alert = e.Find(menu::kAlertPanel); alert && alert->activeInHierarchy())
    if (Button* ok = d.Control("CloseMessage")) ok->Click();
  if (Button* refresh = d.Control("RefreshCoinButton"); refresh && refresh->Click()) {
    GameObject* status = e.Find("RefreshCoinStatus");
    Text* line = status ? status->GetComponent<Text>() : nullptr;
    // With no status line there is nothing to watch, so the condition holds at once.
    d.Until([&] { return !line || line->text != ShopHelper::kRefreshing; }, 10);
    PrintLineF(tour.out, "shop: refresh says %s", line ? line->text.c_str() : "nothing");
    ScreenshotMoment(e, "shop-refreshed");
  }
  Transform* back = shop->transform().Find("TitleBar/BackButton");
  if (Button* b = back ? back->gameObject().GetComponent<Button>() : nullptr; b && b->Click()) d.Frame();
  return true;
}

}  // namespace brawl::app::tour
