/*
 * Shares a link through a dialog over the game and supplies the local calendar date. ShareLink
 * opens the dialog and reports the game hidden; either button then runs one common closing step,
 * which reports the game shown again and passes on the result. open_ allows one dialog at a time.
 */
#include "platform/sdk/social.h"

#include <cstdio>
#include <ctime>

#include "platform/core/engine.h"
#include "platform/sdk/overlay.h"
#include "platform/ui/widgets.h"
#include "platform/ui/back_control.h"

namespace brawl::sdk {

Social::Social(Engine& engine) : provider_(std::make_shared<DesktopShareProvider>(engine)) {}

void DesktopShareProvider::Init(InitDelegate onInit, HideUnityDelegate onHide) {
  initialized_ = true;
  // Stored before onInit runs, so a share started from inside onInit already reports to the hide
  // handler.
  onHide_ = std::move(onHide);
  if (onInit) onInit();
}

void DesktopShareProvider::ShareLink(const std::string& contentUrl, const std::string&, const std::string&,
                                     const std::string&, ShareCallback done) {
  // A second request fails at once through its own callback and leaves the open dialog alone.
  if (open_) {
    if (done) done(ShareResult{false, "A share is already open.", {}});
    return;
  }
  open_ = true;
  Overlay o = MakeOverlay(engine_, kShareDialog, "Share Brawl", "Tell your friends about the game:\n" + contentUrl,
                          {0.13f, 0.16f, 0.27f, 0.98f});
  auto* copy = OverlayButton(engine_, o, kShareCopy, {-200, -220}, "Copy link", {0.22f, 0.70f, 0.36f, 1.0f});
  auto* cancel = OverlayButton(engine_, o, kShareCancel, {200, -220}, "Cancel", {0.38f, 0.42f, 0.52f, 1.0f});
  cancel->gameObject().AddComponent<BackControl>();
  if (onHide_) onHide_(false);
  // Whichever control is pressed first closes the dialog and gives the result. The controls own this step
  // and go with the dialog.
  Ref<GameObject> root(o.root);
  // Clearing open_ first makes any further press a no-op and lets `done` start another share
  // straight away.
  auto finish = std::make_shared<std::function<void(ShareResult)>>([this, root, done](ShareResult result) {
    if (!open_) return;
    open_ = false;
    if (root) engine_.Destroy(*root);
    if (onHide_) onHide_(true);
    if (done) done(result);
  });
  Engine& engine = engine_;
  copy->onClick.AddListener([&engine, contentUrl, finish] {
    engine.Service<Clipboard>().Copy(contentUrl);
    (*finish)(ShareResult{false, {}, "clipboard"});
  });
  cancel->onClick.AddListener([finish] { (*finish)(ShareResult{true, {}, {}}); });
}

Date Calendar::Today() const {
  if (isFixed_) return fixed_;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // std::tm counts years from 1900 and months from 0, so 126 and 11 become 2026 and 12.
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Zero padding turns 2026, 1, 5 into "2026-01-05", so for four-digit years text order is date
// order.
std::string IsoDate(const Date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

}  // namespace brawl::sdk
