// A test game wired like the program: preference file, sealed credentials, the stub game server as its base URL.
// Header only; a test that includes it links `account` and `test_stub_server`.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "account/game_manager.h"
#include "account/result_outbox.h"
#include "platform/net/http_client.h"
#include "platform/store/credential_store.h"
#include "platform/store/preference_store.h"
#include "platform/ui/widgets.h"
#include "support/test_game.h"
#include "support_net/net_frames.h"
#include "support_net/stub_server.h"

namespace brawl::testing {

struct AccountFixture {
  std::filesystem::path dir;
  StubServer stub;
  TestGame game;
  PreferenceStore* prefs = nullptr;
  CredentialStore* creds = nullptr;

  explicit AccountFixture(std::uint64_t seed = 1) : game(TestOptions(seed)) {
    char tmpl[] = "/tmp/brawl-acct-XXXXXX";
    dir = ::mkdtemp(tmpl);
    prefs = &game->EmplaceService<PreferenceStore>(dir / "prefs.db");
    creds = &game->EmplaceService<CredentialStore>(dir);
    game->Service<HttpClient>().SetBaseUrl(stub.url());
  }
  ~AccountFixture() { std::filesystem::remove_all(dir); }

  // The game manager with its message panel, laid out as the menu scene has it.
  GameManager* AddGameManager() {
    Engine& e = game.engine();
    Engine::BuildScope scope(e);
    auto& root = e.CreateObject("GameManager");
    auto* gm = root.AddComponent<GameManager>();
    auto& canvas = e.CreateObject("MessageCanvas", &root.transform());
    auto& panel = e.CreateObject("AlertPanel", &canvas.transform());
    gm->messageText = e.CreateObject("MessageText", &panel.transform()).AddComponent<Text>();
    gm->myCanvas = &canvas;
    gm->alertPanel = &panel;
    return gm;
  }

  bool RunUntil(const std::function<bool()>& done) { return RunFramesUntil(game, done); }
  // Runs until every request in flight has completed (and a couple of frames more for the routines).
  bool Settle() {
    auto& client = game.engine().Service<HttpClient>();
    bool ok = RunFramesUntil(game, [&] { return client.inFlight() == 0; });
    game.RunFrames(2);
    return ok;
  }
};

// Reports one result through the outbox, as the battle does, and keeps what became of it.
struct Reporter : Component {
  ResultReport report;
  bool finished = false;
  Routine Run(PendingResult r) {
    co_await outbox::Deliver(engine(), outbox::Put(engine(), r), report);
    finished = true;
  }
};

inline Reporter* StartReport(TestGame& game, PendingResult r) {
  auto* rep = game.engine().CreateObject("Reporter").AddComponent<Reporter>();
  rep->StartCoroutine(rep->Run(r));
  return rep;
}

}  // namespace brawl::testing
