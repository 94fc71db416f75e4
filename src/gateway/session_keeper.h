// SessionKeeper: who keeps the player's session while the gateway sends requests. The game manager is the
// keeper once it runs; without one (a tool, a test of a lone component) requests go out as they are and a
// refused session is only marked in the preference store for the next start.
#pragma once

#include <functional>

namespace brawl {

class Engine;

class SessionKeeper {
 public:
  virtual ~SessionKeeper() = default;
  // A login refresh is on its way.
  virtual bool refreshing() const = 0;
  // How many login refreshes have brought the stored player back.
  virtual int logins() const = 0;
  // A write is about to go out while the stored session is absent or has lapsed.
  virtual void RefreshBeforeWrite() = 0;
  // A write was refused for want of a session.
  virtual void RefreshAfterUnauthorized() = 0;
  // Runs `fn` once the refresh on its way has ended (at once when none is).
  virtual void AfterRefresh(std::function<void()> fn) = 0;
  // The server has answered: results kept on the device may be delivered now.
  virtual void DeliverPendingResults() = 0;
};

// The engine service through which the keeper is found; the keeper sets `find` when it takes its place.
struct SessionKeeperSlot {
  std::function<SessionKeeper*()> find;
};

// The engine's keeper, or null when none is registered or it has gone.
inline SessionKeeper* FindSessionKeeper(Engine& engine);

}  // namespace brawl

#include "platform/core/engine.h"

namespace brawl {

inline SessionKeeper* FindSessionKeeper(Engine& engine) {
  SessionKeeperSlot* slot = engine.FindService<SessionKeeperSlot>();
  return slot && slot->find ? slot->find() : nullptr;
}

}  // namespace brawl
