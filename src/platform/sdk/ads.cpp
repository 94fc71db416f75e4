/*
 * Passes start-up to the ads provider and carries callbacks from any thread to the frame loop:
 * RunOnMainThread queues them under the mutex and Drain, hooked in as a frame pump, runs them.
 */
#include "platform/sdk/ads.h"

#include "platform/core/engine.h"
#include "platform/sdk/house_ads.h"

namespace brawl::sdk {

MobileAds::MobileAds(Engine& engine) : MobileAds(engine, std::make_shared<HouseAdsProvider>(engine)) {}

MobileAds::MobileAds(Engine& engine, std::shared_ptr<AdsProvider> provider)
    : engine_(engine), provider_(std::move(provider)) {
  pumpId_ = engine_.AddFramePump([this] { Drain(); });
}

MobileAds::~MobileAds() { engine_.RemoveHook(pumpId_); }

void MobileAds::Initialize(std::function<void(const InitializationStatus&)> onComplete) {
  ++initializeCalls_;
  if (provider_) {
    provider_->Initialize(std::move(onComplete));
  } else if (onComplete) {
    onComplete(InitializationStatus{false});
  }
}

void MobileAds::RunOnMainThread(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(action));
}

// Empties the queue under the lock but runs the actions after releasing it, so an action may
// itself call RunOnMainThread; what it adds waits for the next Drain.
void MobileAds::Drain() {
  std::vector<std::function<void()>> now;
  {
    std::lock_guard lock(mutex_);
    now.swap(queue_);
  }
  for (auto& action : now)
    if (action) action();
}

}  // namespace brawl::sdk
