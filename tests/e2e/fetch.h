// Fetch: a request sent on an engine and run to its answer, for end-to-end tests that read the server directly.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gateway/server_api.h"
#include "app/autoplay_battle.h"
#include "platform/core/engine.h"
#include "platform/net/web_request.h"

namespace brawl::testing {

// Runs frames until the request is answered and returns the body (a failed request fails the test).
inline std::string Fetch(Engine& e, std::unique_ptr<WebRequest> request) {
  (void)request->Send(e);
  for (int i = 0; i < 20000 && !request->isDone(); ++i) app::PumpFrame(e);
  EXPECT_FALSE(ServerApi::Failed(*request)) << request->url();
  return request->text();
}

}  // namespace brawl::testing
