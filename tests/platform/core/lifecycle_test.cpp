// Hook order, activation, deferred destruction, references and templates.
#include <gtest/gtest.h>

#include "platform/core/recorder.h"
#include "support/test_game.h"

namespace brawl::testing {
namespace {

using Entries = std::vector<std::string>;

// Builds small games, loads scenes or steps frames, and compares what components record with the
// order the engine must keep. Several tests let Recorder components append to one shared Journal,
// clear it between steps and compare the entries, so a missing, extra or reordered hook fails.
// Others hold a Ref, a counter or a component lookup across a frame to see when objects pause, go
// away or change their answer. Start and destruction wait for a frame, so checks placed before and
// after RunFrames tell immediate effects from deferred ones.
TEST(Lifecycle, ObjectsCreatedTogetherWakeInCreationOrderAndStartNextFrame) {
  Journal j;  // outlives the game, whose teardown still writes to it
  TestGame game;
  game->RegisterScene(0, "menu", [&](Engine& e) {
    e.CreateObject("a").AddComponent<Recorder>(j, "a");
    e.CreateObject("b").AddComponent<Recorder>(j, "b");
  });
  game.LoadScene(0);
  EXPECT_EQ(j.entries, (Entries{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable"}));
  j.entries.clear();
  // The frame goes phase by phase, not object by object: both Starts come before the first Update,
  // and both Updates before the first LateUpdate.
  game.RunFrames(1);
  EXPECT_EQ(j.entries, (Entries{"a.Start", "b.Start", "a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate"}));
}

TEST(Lifecycle, LayoutFieldsAreWiredBeforeAwake) {
  // A layout sets fields after AddComponent; Awake must already see them.
  struct Needy : Component {
    int value = 0;
    // Neither the default 0 nor the 7 set by the layout, so a failure tells its cause: 0 means
    // Awake ran too early, -1 that it did not run.
    int seen = -1;
    void Awake() override { seen = value; }
  };
  TestGame game;
  Needy* n = nullptr;
  game->RegisterScene(0, "menu", [&](Engine& e) {
    n = e.CreateObject("n").AddComponent<Needy>();
    // Set once AddComponent has returned. If Awake ran inside that call, seen would be 0.
    n->value = 7;
  });
  game.LoadScene(0);
  EXPECT_EQ(n->seen, 7);
}

TEST(Lifecycle, InstantiatedDuringFrameWakesAtOnceAndStartsBeforeItsFirstUpdate) {
  Journal j;  // outlives the game, whose teardown still writes to it
  TestGame game;
  game->resources().RegisterTemplate("Character/Card1",
                                     [&](GameObject& root) { root.AddComponent<Recorder>(j, "new"); });
  auto* spawner = game->CreateObject("spawner").AddComponent<Recorder>(j, "s");
  GameObject* spawned = nullptr;
  spawner->onUpdate = [&](Recorder& self) {
    // The null check makes this a single spawn. Without it the second frame would add another
    // clone, and its hooks would show up in the journal.
    if (!spawned) spawned = self.engine().Instantiate("Character/Card1", {1, 2, 3});
  };
  game.RunFrames(1);
  // The clone's entries follow s.Update directly because Instantiate runs inside that hook. In
  // this frame the clone gets no Start, Update or LateUpdate, although s.LateUpdate is still to
  // come.
  EXPECT_EQ(j.entries,
            (Entries{"s.Awake", "s.OnEnable", "s.Start", "s.Update", "new.Awake", "new.OnEnable", "s.LateUpdate"}));
  ASSERT_NE(spawned, nullptr);
  // The clone is named after the last part of the template path, with (Clone) added.
  EXPECT_EQ(spawned->name(), "Card1(Clone)");
  EXPECT_EQ(spawned->transform().position(), glm::vec3(1, 2, 3));
  j.entries.clear();
  game.RunFrames(1);
  // The clone's waiting Start runs before any Update of the frame, even that of the older spawner.
  // After that, creation order holds again.
  EXPECT_EQ(j.entries, (Entries{"new.Start", "s.Update", "new.Update", "s.LateUpdate", "new.LateUpdate"}));
}

TEST(Lifecycle, MissingTemplateLogsAndReturnsNull) {
  TestGame game;
  EXPECT_EQ(game->Instantiate("Character/Card9", {0, 0, 0}), nullptr);
  EXPECT_TRUE(game.LoggedError("Character/Card9"));
}

TEST(Lifecycle, InactiveObjectWakesOnFirstActivationAndDisableStopsUpdates) {
  Journal j;  // outlives the game, whose teardown still writes to it
  TestGame game;
  GameObject& panel = game->CreateObject("panel");
  // Switched off before the component is added, so the Recorder joins an object that is already
  // inactive and must get no hook, not even Awake.
  panel.SetActive(false);
  panel.AddComponent<Recorder>(j, "p");
  game.RunFrames(2);
  EXPECT_TRUE(j.entries.empty());
  panel.SetActive(true);
  game.RunFrames(1);
  EXPECT_EQ(j.entries, (Entries{"p.Awake", "p.OnEnable", "p.Start", "p.Update", "p.LateUpdate"}));
  j.entries.clear();
  panel.SetActive(false);
  game.RunFrames(1);
  panel.SetActive(true);
  // The frame run while inactive leaves no entry between the two. Waking happens once, so the
  // second activation brings OnEnable without another Awake, and it does so within SetActive, as
  // no frame follows it.
  EXPECT_EQ(j.entries, (Entries{"p.OnDisable", "p.OnEnable"}));
}

// Walks one component through its stages in a table. Each row starts from the state the row before
// it left, so rows can't be reordered or run alone. Awake needs only an active object, while
// OnEnable needs the component enabled too. Before Start has run, disabling goes back to Awake;
// after it, deactivating the object gives Paused.
TEST(Lifecycle, StageFollowsActivationEnablingAndDestruction) {
  Journal j;  // outlives the game, whose teardown still writes to it
  TestGame game;
  GameObject& o = game->CreateObject("o");
  o.SetActive(false);
  Recorder* r = o.AddComponent<Recorder>(j, "r");
  // Held through all the steps to show at the end that it turns null with the component, when the
  // plain pointer r can no longer be used.
  Ref<Recorder> ref(r);
  // The stage is read after act has run. The hooks are the full list act must cause, so an empty
  // list means that none may run.
  struct Step {
    const char* what;
    std::function<void()> act;
    Lifecycle expected;
    Entries hooks;
  };
  const Step steps[] = {
      {"attached to an inactive object", [] {}, Lifecycle::Created, {}},
      {"disabled before it wakes", [&] { r->SetEnabled(false); }, Lifecycle::Created, {}},
      {"object activated while disabled", [&] { o.SetActive(true); }, Lifecycle::Awake, {"r.Awake"}},
      {"a frame passes while disabled", [&] { game.RunFrames(1); }, Lifecycle::Awake, {}},
      {"enabled", [&] { r->SetEnabled(true); }, Lifecycle::Enabled, {"r.OnEnable"}},
      {"disabled before its first frame", [&] { r->SetEnabled(false); }, Lifecycle::Awake, {"r.OnDisable"}},
      {"enabled again, then a frame",
       [&] {
         // Enabling alone would stop at Enabled, as the row before last shows. Running is reached
         // when the frame calls Start.
         r->SetEnabled(true);
         game.RunFrames(1);
       },
       Lifecycle::Running,
       {"r.OnEnable", "r.Start", "r.Update", "r.LateUpdate"}},
      {"object deactivated", [&] { o.SetActive(false); }, Lifecycle::Paused, {"r.OnDisable"}},
      {"a frame passes while inactive", [&] { game.RunFrames(1); }, Lifecycle::Paused, {}},
      {"object activated, then a frame",
       [&] {
         // The stage returns to Running without an r.Start in the list, because Start already ran
         // before the pause.
         o.SetActive(true);
         game.RunFrames(1);
       },
       Lifecycle::Running,
       {"r.OnEnable", "r.Update", "r.LateUpdate"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Cleared before act, so that each row is judged by its own hooks alone.
    j.entries.clear();
    step.act();
    EXPECT_EQ(r->lifecycle(), step.expected);
    EXPECT_EQ(j.entries, step.hooks);
  }
  j.entries.clear();
  // Destroys the component, not its object. It still gets Update and LateUpdate in its last frame,
  // and as it is enabled, OnDisable comes before OnDestroy.
  game->Destroy(*r);
  game.RunFrames(1);
  EXPECT_EQ(j.entries, (Entries{"r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
  EXPECT_FALSE(ref);
}

TEST(Lifecycle, ParentDeactivationReachesChildren) {
  TestGame game;
  GameObject& parent = game->CreateObject("parent");
  GameObject& child = game->CreateObject("child", &parent.transform());
  parent.SetActive(false);
  // activeSelf is the child's own flag, which the parent's change leaves alone, while
  // activeInHierarchy also depends on the ancestors. That is why switching the parent back on is
  // enough to bring the child back.
  EXPECT_TRUE(child.activeSelf());
  EXPECT_FALSE(child.activeInHierarchy());
  parent.SetActive(true);
  EXPECT_TRUE(child.activeInHierarchy());
}

TEST(Lifecycle, DestroyIsDeferredToEndOfFrameAndRefsTurnNull) {
  Journal j;  // outlives the game, whose teardown still writes to it
  TestGame game;
  GameObject& victim = game->CreateObject("victim");
  auto* rec = victim.AddComponent<Recorder>(j, "v");
  // Nothing asks for this child's destruction, so childRef turning null shows that it goes with
  // its parent.
  GameObject& child = game->CreateObject("child", &victim.transform());
  Ref<Recorder> ref(rec);
  Ref<GameObject> childRef(child);
  bool aliveInSameFrame = false;
  auto* killer = game->CreateObject("killer").AddComponent<Recorder>(j, "k");
  killer->onUpdate = [&](Recorder& self) {
    // The order matters: destroyRequested is read through the Ref, and a null Ref throws when it
    // is followed.
    if (ref && !ref->destroyRequested()) {
      self.Destroy(ref->gameObject());
      // Read right after the request, inside the same hook: the Ref must still be alive, as the
      // object stays until the frame ends.
      aliveInSameFrame = static_cast<bool>(ref);
    }
  };
  game.RunFrames(1);
  EXPECT_TRUE(aliveInSameFrame);
  EXPECT_FALSE(ref);
  EXPECT_FALSE(childRef);
  EXPECT_EQ(game.Find("victim"), nullptr);
  // The victim still ran its LateUpdate in its last frame, then was disabled and destroyed.
  auto& e = j.entries;
  // The victim was created first, so its LateUpdate comes before the killer's and lies just
  // outside these last three entries.
  EXPECT_EQ(Entries(e.end() - 3, e.end()), (Entries{"k.LateUpdate", "v.OnDisable", "v.OnDestroy"}));
  EXPECT_THROW(ref->id, NullReferenceError);
}

TEST(Lifecycle, ExceptionInHookIsLoggedAndFrameGoesOn) {
  struct Thrower : Component {
    void Update() override { throw std::runtime_error("boom"); }
  };
  struct Counter : Component {
    int updates = 0;
    void Update() override { ++updates; }
  };
  TestGame game;
  // Created before the Counter, so its throw comes first in each frame. If the throw cut the frame
  // short, updates would stay 0.
  game->CreateObject("t").AddComponent<Thrower>();
  auto* c = game->CreateObject("c").AddComponent<Counter>();
  game.RunFrames(3);
  EXPECT_EQ(c->updates, 3);
  // The logged text joins the name of the hook and the message of the exception.
  EXPECT_TRUE(game.LoggedError("Update: boom"));
}

TEST(Lifecycle, FindTagsLayersAndComponentLookups) {
  TestGame game;
  struct Marker : Component {};
  GameObject& root = game->CreateObject("root");
  root.AddComponent<Marker>();
  GameObject& mid = game->CreateObject("mid", &root.transform());
  GameObject& leaf = game->CreateObject("leaf", &mid.transform());
  leaf.SetTag("Enemy");
  // Neither leaf nor mid has a Marker, so the search has to climb two levels.
  EXPECT_EQ(leaf.GetComponentInParent<Marker>(), root.GetComponent<Marker>());
  // The downward search includes the object it starts from: root holds the only Marker.
  EXPECT_EQ(root.GetComponentInChildren<Marker>(), root.GetComponent<Marker>());
  EXPECT_EQ(game->FindWithTag("Enemy"), &leaf);
  EXPECT_EQ(root.transform().Find("mid/leaf"), &leaf.transform());
  mid.SetActive(false);
  // The leaf's own flag is still on. Being below an inactive parent is enough to hide it from the
  // tag search.
  EXPECT_EQ(game->FindWithTag("Enemy"), nullptr);
  EXPECT_EQ(game.Find("leaf"), &leaf) << "Find sees inactive objects too";
  EXPECT_EQ(game->FindActive("leaf"), nullptr);

  EXPECT_EQ(game->layers().NameToLayer("Default"), 0);
  EXPECT_EQ(game->layers().NameToLayer("UI"), 5);
  EXPECT_EQ(game->layers().NameToLayer("Nope"), -1);
  int ground = game->layers().Define("Ground");
  // A new layer gets an index of 8 or more, so it can't land on a built-in one such as UI at 5.
  // Defining the same name again returns the same index.
  EXPECT_GE(ground, 8);
  EXPECT_EQ(game->layers().Define("Ground"), ground);
  // Each layer sets the bit of its index. Default gives bit 0, so with Ground at 8 the mask would
  // be 1 + 256 = 257.
  EXPECT_EQ(game->layers().GetMask({"Default", "Ground"}), 1u | (1u << ground));
}

TEST(Lifecycle, ComponentLookupsFollowAddsAndDestroys) {
  // Lookups are remembered per object; each change to its components must show in the next answer.
  struct Base : Component {};
  struct First : Base {};
  struct Second : Base {};
  // Not a Component. Inside Mixed this base lies at another address than the Component part, so a
  // lookup that handed back the component's address would be wrong.
  struct Other {
    virtual ~Other() = default;
  };
  struct Mixed : Component, Other {};
  TestGame game;
  GameObject& o = game->CreateObject("o");
  // Asked while there is nothing to find, so that there is a miss to remember.
  EXPECT_EQ(o.GetComponent<Base>(), nullptr);
  EXPECT_EQ(o.GetComponent<Other>(), nullptr);
  auto* second = o.AddComponent<Second>();
  EXPECT_EQ(o.GetComponent<Base>(), second) << "a remembered miss is forgotten when a component comes";
  auto* mixed = o.AddComponent<Mixed>();
  EXPECT_EQ(o.GetComponent<Other>(), static_cast<Other*>(mixed)) << "a side base answers with its own pointer";
  auto* first = o.AddComponent<First>();
  EXPECT_EQ(o.GetComponent<First>(), first);
  // Two components now fit Base, and the one added first is the answer.
  EXPECT_EQ(o.GetComponent<Base>(), second);
  game->Destroy(*second);
  EXPECT_EQ(o.GetComponent<Base>(), second) << "still there until the end of the frame";
  game.RunFrames(1);
  // The answer passes on to the next component that fits. Keeping the old one would leave a
  // pointer to a destroyed component.
  EXPECT_EQ(o.GetComponent<Base>(), first);
  EXPECT_EQ(o.GetComponent<Second>(), nullptr);
  game->Destroy(*first);
  game->Destroy(*mixed);
  game.RunFrames(1);
  EXPECT_EQ(o.GetComponent<Base>(), nullptr);
  EXPECT_EQ(o.GetComponent<Other>(), nullptr);
}

TEST(Lifecycle, FrameHooksReachEveryOverrideWhereverItIsDeclared) {
  // The engine skips hooks a class leaves empty; an override in a base, or a private one, must still run.
  struct Counts {
    int fixed = 0, update = 0, late = 0;
  };
  struct Base : Component {
    Counts* n = nullptr;
    void FixedUpdate() override { ++n->fixed; }
  };
  // Overrides only LateUpdate itself and inherits FixedUpdate from Base, so one object must be
  // called for both.
  struct Derived : Base {
    void LateUpdate() override { ++n->late; }
  };
  class Hidden : public Component {
   public:
    Counts* n = nullptr;

   private:
    // Private here, yet reachable: the engine calls it through Component, and a virtual call
    // checks access where the function is declared for that type.
    void Update() override { ++n->update; }
  };
  struct Quiet : Component {};
  TestGame game;
  Counts d, h;
  GameObject& o = game->CreateObject("o");
  // Set before the first frame, because the hooks follow n without a check.
  o.AddComponent<Derived>()->n = &d;
  o.AddComponent<Hidden>()->n = &h;
  o.AddComponent<Quiet>();
  game.RunFrames(3);
  EXPECT_EQ(d.fixed, 3);
  EXPECT_EQ(d.late, 3);
  EXPECT_EQ(h.update, 3);
  // Hooks that a class doesn't override must leave their counters at 0. Separate Counts keep one
  // object from covering for the other.
  EXPECT_EQ(d.update + h.fixed + h.late, 0);
}

}  // namespace
}  // namespace brawl::testing
