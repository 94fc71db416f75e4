// The scene utilities: self-hiding panels, the low-coins redirect, the squad mirror, the tile grid, the sandbox.
#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "account/pref_keys.h"
#include "battle/player_property.h"
#include "content/menu/menu_scene.h"
#include "content/menu/menu_utilities.h"
#include "content/sandbox/sandbox_scene.h"
#include "platform/input/pointer_input.h"
#include "platform/render/camera.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/canvas_switcher.h"
#include "scene_utils/grid_manager.h"
#include "scene_utils/scene_utils.h"

namespace brawl {
namespace {

using testing::AccountFixture;
using testing::TestGame;

TEST(SceneUtilsTest, PanelsHideThemselvesAfterTheirDelayAndStayInTheScene) {
  TestGame game;
  auto& a = game->CreateObject("Auto");
  a.AddComponent<AutoClose>()->duration = 2;
  auto& d = game->CreateObject("Delayed");
  d.AddComponent<DestroyMeWithDelay>()->delay = 2;
  auto& c = game->CreateObject("Closable");
  auto* close = c.AddComponent<CloseMe>();
  // The two runs straddle the 2 s delay: at 1.9 s both panels must still be active, at 2.1 s both
  // must be hidden.
  game.RunFor(1.9);
  EXPECT_TRUE(a.activeSelf());
  EXPECT_TRUE(d.activeSelf());
  game.RunFor(0.2);
  EXPECT_FALSE(a.activeSelf());
  // Finding the same object again shows that the component switched it off and did not remove it
  // from the scene.
  ASSERT_EQ(game.Find("Delayed"), &d);
  EXPECT_FALSE(d.activeSelf());
  close->Close();
  EXPECT_FALSE(c.activeSelf());
}

// The low-coins redirect: 50 coins or fewer open the shop panel, for a signed-in player only.
TEST(SceneUtilsTest, LogicalBusinessSwitchesToTheShopAtFiftyCoinsOrFewer) {
  // The rows cover both sides of the limit (50 opens the shop, 51 does not), a negative balance,
  // no signed-in player (id 0) and a scene without the game manager. In the last two the shop
  // stays shut although the balance is low.
  struct Case {
    bool manager;
    int id, coin;
    bool shop;
  } cases[] = {
      {true, 7, 50, true}, {true, 7, 51, false}, {true, 7, -20, true}, {true, 0, 10, false}, {false, 7, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.manager << " id " << c.id << " coin " << c.coin);
    AccountFixture f;
    // For id 0 the key is left unset, so the row tests a missing player id and not a stored zero.
    if (c.id) f.prefs->SetInt(keys::kPlayerId, c.id);
    f.prefs->SetInt(keys::kPlayerCoin, c.coin);
    if (c.manager) f.AddGameManager();
    CanvasGroup *main = nullptr, *shop = nullptr;
    {
      // The panels and all references of LogicalBusiness are set inside one build scope, and the
      // first frame runs only after it has closed.
      Engine::BuildScope scope(f.game.engine());
      auto& root = f.game->CreateObject("Panels");
      main = f.game->CreateObject("Main", &root.transform()).AddComponent<CanvasGroup>();
      shop = f.game->CreateObject("Shop", &root.transform()).AddComponent<CanvasGroup>();
      // Starts hidden, so a visible shop can only come from the redirect.
      shop->Hide();
      auto* lb = root.AddComponent<LogicalBusiness>();
      lb->cc = root.AddComponent<CanvasSwitcher>();
      lb->panelMain = main;
      lb->panelShop = shop;
    }
    f.game.RunFrames(1);
    EXPECT_EQ(shop->IsVisible(), c.shop);
    EXPECT_EQ(main->IsVisible(), !c.shop);
  }
}

TEST(SceneUtilsTest, DebuggerMirrorsTheSquadSlots) {
  AccountFixture f;
  // Only the first and the last slot are stored; the four between them must read as "0", not as
  // empty text.
  f.prefs->SetInt(keys::Card(0), 3);
  f.prefs->SetInt(keys::Card(5), 6);
  auto* d = f.game->CreateObject("Debugger").AddComponent<Debugger>();
  f.game.RunFrames(1);
  EXPECT_EQ(std::vector<std::string>({d->Card0, d->Card1, d->Card2, d->Card3, d->Card4, d->Card5}),
            std::vector<std::string>({"3", "0", "0", "0", "0", "6"}));
}

// A scene with just a camera and a grid of the given size. The constructor only sets things up, so
// a test must run a frame before it looks for tiles.
struct Grid {
  TestGame game;
  GridManager* grid = nullptr;
  Camera* cam = nullptr;
  explicit Grid(int width, int height) {
    // Comes before the tile template is fetched from the resources below.
    RegisterSandboxScene(game.engine());
    Engine::BuildScope scope(game.engine());
    auto& camObj = game->CreateObject("Cam");
    camObj.SetTag("MainCamera");
    cam = camObj.AddComponent<Camera>();
    // A fixed screen size, so the pointer positions computed from world points do not depend on
    // the machine.
    cam->pixelWidth = 1920;
    cam->pixelHeight = 1080;
    grid = game->CreateObject("Grid").AddComponent<GridManager>();
    grid->_width = width;
    grid->_height = height;
    grid->_tileTemplate = game->resources().GetTemplate(sandbox::kTileTemplate);
    grid->_cam = &camObj;
  }
  // Takes whole tile coordinates and gives null where there is no tile.
  Tile* At(int x, int y) { return grid->GetTileAtPosition({x, y}); }
};

TEST(SceneUtilsTest, AFourByThreeGridIsACheckerboardUnderACentredCamera) {
  Grid g(4, 3);
  g.game.RunFrames(1);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 3; ++y) {
      Tile* t = g.At(x, y);
      ASSERT_NE(t, nullptr) << x << "," << y;
      EXPECT_EQ(t->gameObject().name(), "Tile " + std::to_string(x) + " " + std::to_string(y));
      // Tiles with an odd sum of coordinates take the offset colour: (0,0) is base, (1,0) is
      // offset, (1,1) is base again.
      EXPECT_EQ(t->_renderer->color, (x + y) % 2 ? t->_offsetColor : t->_baseColor);
    }
  // If the two colours were equal, the checkerboard check above would pass for a plain grid too.
  EXPECT_NE(g.At(0, 0)->_baseColor, g.At(0, 0)->_offsetColor);
  // Columns run from 0 to 3, so 4 is the first one outside.
  EXPECT_EQ(g.At(4, 0), nullptr);
  // The lookup does not round: a point halfway between two tiles finds neither.
  EXPECT_EQ(g.grid->GetTileAtPosition({0.5f, 0.0f}), nullptr);
  // The middle of the tile centres: (4 - 1) / 2 = 1.5 across and (3 - 1) / 2 = 1 up, with the
  // camera pulled back to z = -10.
  EXPECT_EQ(g.cam->transform().position(), glm::vec3(1.5f, 1.0f, -10.0f));

  // The highlight follows the pointer from tile to tile.
  auto& pointer = g.game->Service<PointerInput>();
  // Turns the tile's centre into a screen point, moves the pointer there and runs one frame so
  // that the highlight can react.
  auto over = [&](int x, int y) {
    glm::vec3 p = g.cam->WorldToScreenPoint({x, y, 0});
    pointer.MoveTo({p.x, p.y});
    g.game.RunFrames(1);
  };
  over(2, 1);
  EXPECT_TRUE(g.At(2, 1)->_highlight->activeSelf());
  EXPECT_FALSE(g.At(1, 1)->_highlight->activeSelf());
  over(0, 2);
  EXPECT_FALSE(g.At(2, 1)->_highlight->activeSelf());
  EXPECT_TRUE(g.At(0, 2)->_highlight->activeSelf());
}

TEST(SceneUtilsTest, AnEmptyGridStillPlacesTheCamera) {
  Grid g(0, 3);
  g.game.RunFrames(1);
  EXPECT_EQ(g.At(0, 0), nullptr);
  // The same formula with no columns: (0 - 1) / 2 = -0.5. The height still gives (3 - 1) / 2 = 1.
  EXPECT_EQ(g.cam->transform().position(), glm::vec3(-0.5f, 1.0f, -10.0f));
}

TEST(SceneUtilsTest, TheSandboxHoldsTheGridAndTheSpawnedPlayerCharacter) {
  TestGame game;
  RegisterSandboxScene(game.engine());
  game.LoadScene(kSandboxSceneName);
  game.RunFrames(2);
  // Tiles are named by column and row from 0, so this one exists only if the grid has at least 8
  // columns and 5 rows.
  EXPECT_NE(game.Find("Tile 7 4"), nullptr);
  auto* player = game->FindObjectOfType<PlayerProperty>();
  ASSERT_NE(player, nullptr);
  const glm::vec3 spawn = player->transform().position();
  // Only x and z are compared, each within half a unit; the height is left open.
  EXPECT_NEAR(spawn.x, -5.7f, 0.5f);
  EXPECT_NEAR(spawn.z, -36.3f, 0.5f);
}

// The tutorial shows once the main menu is on screen on the player's first run, never behind the sign-up form and
// never again on a later run; Help shows it whenever asked.
TEST(SceneUtilsTest, TheTutorialShowsOnTheFirstRunsMenuAndFromHelp) {
  AccountFixture f;
  // The preferences are written before the scene loads, so the menu comes up for a signed-in
  // player.
  f.prefs->SetInt(keys::kFixingRegister, 1);
  f.prefs->SetInt(keys::kPlayerId, 42);
  f.prefs->SetInt(keys::kPlayerCoin, 300);
  RegisterMenuScene(f.game.engine());
  f.game.LoadScene(kMenuScene);
  f.game.RunFrames(2);
  GameObject* frame = f.game.Find(menu::kTutorialFrame);
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(f.game.RunUntil([&] { return frame->activeInHierarchy(); }, 5));
  // Checked before the close button is clicked: showing the tutorial is enough to mark it as seen.
  EXPECT_EQ(f.prefs->GetInt(keys::kTutorialSeen), 1);
  f.game.Find(menu::kTutorialClose)->GetComponent<Button>()->Click();
  EXPECT_FALSE(frame->activeSelf());
  // The next run (the menu laid out again): no tutorial of itself, but Help brings it back.
  f.game.LoadScene(kMenuScene);
  // Longer than a few frames, so a tutorial that opens by itself after a delay would be noticed.
  f.game.RunFor(3.0);
  // Looked up again, because loading the scene laid the menu out anew and the earlier pointer
  // belongs to the old one.
  frame = f.game.Find(menu::kTutorialFrame);
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->activeInHierarchy());
  f.game.Find(menu::kHelpButton)->GetComponent<Button>()->Click();
  f.game.RunFrames(2);
  EXPECT_TRUE(frame->activeInHierarchy());
}

// A player still at the sign-up form does not get the tutorial behind it.
TEST(SceneUtilsTest, TheTutorialWaitsForTheMenu) {
  // No player id is stored, so the scene stays at the sign-up form.
  AccountFixture f;
  RegisterMenuScene(f.game.engine());
  f.game.LoadScene(kMenuScene);
  f.game.RunFor(3.0);
  GameObject* frame = f.game.Find(menu::kTutorialFrame);
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->activeInHierarchy());
  // The flag is still unset, so the tutorial remains due for the first time the menu is shown.
  EXPECT_EQ(f.prefs->GetInt(keys::kTutorialSeen, 0), 0);
}

}  // namespace
}  // namespace brawl
