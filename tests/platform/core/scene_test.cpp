// Scene loading: what is destroyed, what is kept, when the new scene's hooks run.
#include <gtest/gtest.h>

#include "support/test_game.h"

namespace brawl::testing {
namespace {

// Registers itself once and survives scene changes; later copies stay unregistered.
struct Keeper : Component {
  // Returns the engine's slot by reference, so that Awake can fill it as well as read it.
  static Ref<Keeper>& instance(Engine& engine) { return engine.Instance<Keeper>(); }
  void Awake() override {
    // With the slot already filled, a later copy leaves before DontDestroyOnLoad, and so goes away
    // with its scene like other objects.
    if (instance(engine())) return;
    engine().DontDestroyOnLoad(gameObject());
    instance(engine()) = Ref<Keeper>(this);
  }
};

struct Waiter : Component {
  bool resumed = false;
  // Begun in Start and not in Awake, so no routine is live between a load and the next frame.
  void Start() override { StartCoroutine(Wait()); }
  Routine Wait() {
    co_await WaitForSeconds{1};
    resumed = true;
    // The log outlasts the component, so a test can look for this line after the Waiter itself is
    // gone.
    Log::Info("waiter resumed");
  }
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game->RegisterScene(0, "menu", [](Engine& e) {
      e.CreateObject("GameManager").AddComponent<Keeper>();
      e.CreateObject("menuPanel").AddComponent<Waiter>();
    });
    game->RegisterScene(1, "battle", [](Engine& e) { e.CreateObject("field"); });
  }
  TestGame game;
};

TEST_F(SceneTest, LoadDestroysAllButKeptObjectsAtEndOfFrame) {
  game.LoadScene(0);
  game.RunFrames(1);
  // Held as a Ref because the load destroys the panel, and a plain pointer couldn't tell.
  Ref<GameObject> panel(game.Find("menuPanel"));
  Keeper* first = Keeper::instance(game.engine()).get();
  ASSERT_NE(first, nullptr);

  struct Loader : Component {
    void Update() override { engine().LoadScene("battle"); }
  };
  game->CreateObject("loader").AddComponent<Loader>();
  game.RunFrames(1);  // the loader asks for the load; it happens at the end of this frame
  EXPECT_EQ(game->activeSceneIndex(), 1);
  EXPECT_FALSE(panel);
  EXPECT_EQ(Keeper::instance(game.engine()).get(), first);
  EXPECT_NE(game.Find("GameManager"), nullptr);
  EXPECT_NE(game.Find("field"), nullptr);
}

TEST_F(SceneTest, SecondLoadOfMenuMakesSecondCopyThatDoesNotReplaceInstance) {
  game.LoadScene(0);
  game.RunFrames(1);
  Keeper* first = Keeper::instance(game.engine()).get();
  game.LoadScene(1);
  // No frame is run between these loads, so each must finish by itself. The kept manager survives
  // the battle scene, and the menu then builds another, which makes two.
  game.LoadScene(0);
  int copies = 0;
  for (auto& o : game->objects()) copies += o->name() == "GameManager" ? 1 : 0;
  EXPECT_EQ(copies, 2);
  EXPECT_EQ(Keeper::instance(game.engine()).get(), first);
  // The unregistered copy is not kept: the next load removes it and leaves the first.
  game.LoadScene(1);
  copies = 0;
  for (auto& o : game->objects()) copies += o->name() == "GameManager" ? 1 : 0;
  EXPECT_EQ(copies, 1);
}

TEST_F(SceneTest, RoutineOfUnloadedSceneNeverResumes) {
  game.LoadScene(0);
  // Half of the one-second wait, so the routine is suspended when its scene goes. The two seconds
  // that follow would be ample for it to resume.
  game.RunFor(0.5);
  game.LoadScene(1);
  game.RunFor(2);
  EXPECT_FALSE(game.Logged("waiter resumed"));
  // The routine must be dropped, not merely left waiting in silence.
  EXPECT_EQ(game->routines().liveCount(), 0u);
}

TEST_F(SceneTest, NewSceneStartsOnTheFrameAfterItLoads) {
  game.LoadScene(0);
  auto* w = game.Find("menuPanel")->GetComponent<Waiter>();
  EXPECT_EQ(game->routines().liveCount(), 0u) << "Start has not run yet";
  game.RunFrames(1);
  EXPECT_EQ(game->routines().liveCount(), 1u);
  EXPECT_FALSE(w->resumed);
}

TEST_F(SceneTest, UnknownSceneIsAnErrorAndChangesNothing) {
  game.LoadScene(0);
  // An unknown index and an unknown name are both tried, and scene 0 must stay active through
  // both.
  game.LoadScene(7);
  game->LoadScene("nowhere");
  EXPECT_EQ(game->activeSceneIndex(), 0);
  EXPECT_TRUE(game.LoggedError("scene 7 is not registered"));
  EXPECT_TRUE(game.LoggedError("\"nowhere\""));
}

}  // namespace
}  // namespace brawl::testing
