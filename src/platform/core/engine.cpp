// Engine: the frame loop, object lifecycle, deferred destruction and scene loading.
#include "platform/core/engine.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace brawl {
namespace {

// Gives the readable type name that ReportHookError prints. On a nonzero status the mangled name
// is used instead. The buffer from __cxa_demangle is malloc'd, so it is copied and then freed
// here; free accepts null, which covers the failure case. The 7 is the length of "brawl::", so
// "brawl::Foo" becomes "Foo".
std::string TypeName(const Component& c) {
  int status = 0;
  const char* mangled = typeid(c).name();
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  if (out.rfind("brawl::", 0) == 0) out.erase(0, 7);
  return out;
}

// Without a slash the whole path comes back: "a/b/Hero" and "Hero" both give "Hero", while "a/"
// gives an empty string.
std::string LastSegment(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// The counter is shared by the whole process, and ServiceSlot<T>() draws from it once per type. A
// type therefore has the same slot in each engine, and an engine's serviceSlots_ can hold null
// gaps: if T drew slot 5, installing it into an empty table grows the table to 6 entries.
std::size_t Engine::NextServiceSlot() {
  static std::atomic<std::size_t> next{0};
  return next.fetch_add(1);
}

// Members are built in the order the class declares them, so time_ and log_ exist before routines_
// and delayed_ receive them. Keep that order when moving fields. The first clock branch is cast to
// the base pointer so that both branches share a type.
Engine::Engine(EngineOptions options)
    : options_(options),
      random_(options.seed),
      clock_(options.realTime ? std::unique_ptr<FrameClock>(std::make_unique<RealClock>())
                              : std::make_unique<FixedClock>(ToMicros(options.frameSeconds))),
      routines_(time_, log_),
      delayed_(time_, log_) {
  log_.SetEcho(options.echoLog);
  log_.SetCapture(options.captureLog);
  time_.SetFixedStep(ToMicros(options.fixedStepSeconds));
  // Paired with PopCurrent at the end of the destructor, so hooks and services torn down there
  // still run with this logger pushed.
  Logger::PushCurrent(&log_);
}

Engine::~Engine() {
  shuttingDown_ = true;
  // Walks by index because an OnDestroy hook may create objects and grow objects_. Starting from
  // roots is enough, as DestroyObjectNow takes the whole subtree.
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    GameObject& o = *objects_[i];
    if (o.life()->object && !o.transform().parent()) DestroyObjectNow(o);
  }
  Compact();
  startQueue_.clear();
  // services_ and serviceOrder_ both own each current service, so clearing the map frees none of
  // those. The pop_back loop below then releases them newest first, which lets a service rely on
  // older ones in its destructor. By then FindService returns null.
  services_.clear();
  serviceSlots_.clear();
  while (!serviceOrder_.empty()) serviceOrder_.pop_back();
  Logger::PopCurrent(&log_);
}

// ---------------------------------------------------------------- objects

GameObject& Engine::CreateObject(std::string name, Transform* parent) {
  objects_.push_back(std::make_unique<GameObject>(*this, std::move(name)));
  // The reference stays valid when objects_ grows, since the vector holds pointers to heap
  // objects.
  GameObject& o = *objects_.back();
  o.sceneGeneration_ = sceneGeneration_;
  if (parent) o.transform().SetParent(parent, false);
  return o;
}

// Scans in creation order, which Compact preserves, so the oldest match wins when names repeat.
GameObject* Engine::Find(std::string_view name) const {
  for (auto& o : objects_)
    if (!o->destroyRequested() && o->name() == name) return o.get();
  return nullptr;
}

GameObject* Engine::FindActive(std::string_view name) const {
  for (auto& o : objects_)
    if (!o->destroyRequested() && o->activeInHierarchy() && o->name() == name) return o.get();
  return nullptr;
}

GameObject* Engine::FindWithTag(std::string_view tag) const {
  for (auto& o : objects_)
    if (!o->destroyRequested() && o->activeInHierarchy() && o->tag() == tag) return o.get();
  return nullptr;
}

std::vector<GameObject*> Engine::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  for (auto& o : objects_)
    if (!o->destroyRequested() && o->activeInHierarchy() && o->tag() == tag) out.push_back(o.get());
  return out;
}

void Engine::QueueDestroy(Object* target) {
  if (!target || target->destroyRequested_) return;
  // The flag doubles as the duplicate check: a second request returns early, so a target enters
  // pendingDestroy_ once. Descendants are flagged below but not queued, because DestroyObjectNow
  // gathers them from the root of the destroyed subtree.
  target->destroyRequested_ = true;
  if (auto* go = dynamic_cast<GameObject*>(target)) {
    // Children are gone with their parent; mark them so lookups skip them already.
    std::vector<Transform*> stack(go->transform().children().begin(), go->transform().children().end());
    while (!stack.empty()) {
      Transform* t = stack.back();
      stack.pop_back();
      t->gameObject().destroyRequested_ = true;
      stack.insert(stack.end(), t->children().begin(), t->children().end());
    }
  }
  pendingDestroy_.push_back(target);
}

void Engine::Destroy(GameObject& object) {
  if (object.destroyRequested_) return;
  QueueDestroy(&object);
}

void Engine::Destroy(Component& component) { QueueDestroy(&component); }

void Engine::Destroy(GameObject& object, double delaySeconds) {
  // The object may be gone before the delay ends, so the call holds a Ref and checks it. The
  // object is also the call's owner, which lets DestroyObjectNow cancel it.
  Ref<GameObject> ref(object);
  delayed_.Invoke(
      &object, "Destroy",
      [this, ref] {
        if (auto* o = ref.get()) Destroy(*o);
      },
      delaySeconds);
}

// The flag goes on the root because ApplySceneLoad tests kept_ on roots alone. A kept object later
// parented under an unkept root is destroyed with that root.
void Engine::DontDestroyOnLoad(GameObject& object) { object.transform().root().gameObject().kept_ = true; }

// ---------------------------------------------------------------- lifecycle

void Engine::OnComponentAttached(Component& c) {
  // Bit h of frameHooks_ must agree with the list index RunComponentHook picks: 0 fixed, 1 update,
  // 2 late.
  for (int h = 0; h < 3; ++h)
    if (c.frameHooks_ & (1u << h)) hooked_[h].push_back(&c);
  if (buildDepth_ > 0)
    pendingAwake_.push_back(&c);
  else
    TryAwake(c);
}

void Engine::TryAwake(Component& c) {
  if (c.awoken() || c.destroyRequested_) return;
  if (!c.gameObject().activeInHierarchy()) return;  // waits for the object's first activation
  // Set before the hook runs, so a repeated TryAwake from inside Awake returns at once and a
  // throwing Awake is not retried.
  c.life_ = Lifecycle::Awake;
  Guard(&c, "Awake", [&] { c.Awake(); });
  // Awake may itself have toggled the component or its object, and OnEnabledChanged or
  // OnActiveChanged may already have called OnEnable. Testing the state again avoids a second
  // call.
  if (!c.destroyed() && c.enabled_ && c.gameObject().activeInHierarchy() && !c.onEnableInForce()) CallOnEnable(c);
  startQueue_.emplace_back(&c);
}

void Engine::CallOnEnable(Component& c) {
  // The state remembers whether Start has run: a started component moves between Running and
  // Paused, one not yet started between Enabled and Awake. It changes before the hook, so a toggle
  // made inside the hook sees the new state.
  c.life_ = c.started() ? Lifecycle::Running : Lifecycle::Enabled;
  Guard(&c, "OnEnable", [&] { c.OnEnable(); });
}

void Engine::CallOnDisable(Component& c) {
  c.life_ = c.started() ? Lifecycle::Paused : Lifecycle::Awake;
  Guard(&c, "OnDisable", [&] { c.OnDisable(); });
}

void Engine::OnActiveChanged(GameObject& object, bool nowActive) {
  // Index loop: hooks may add components to this object.
  for (std::size_t i = 0; i < object.components_.size(); ++i) {
    Component& c = *object.components_[i];
    if (c.destroyed()) continue;
    if (nowActive) {
      if (!c.awoken()) {
        if (buildDepth_ == 0) TryAwake(c);  // inside a build the scope's end wakes it
      } else if (c.enabled_ && !c.onEnableInForce()) {
        CallOnEnable(c);
      }
    } else {
      if (c.onEnableInForce()) CallOnDisable(c);
      // Deactivating an object ends its routines, as players of such engines expect.
      routines_.StopAll(&c);
    }
  }
}

// Nothing happens before Awake; TryAwake reads enabled_ itself when the time comes. Unlike
// deactivating the object, disabling a component does not stop its routines here.
void Engine::OnEnabledChanged(Component& c) {
  if (!c.awoken() || c.destroyed()) return;
  if (c.enabled_ && c.gameObject().activeInHierarchy() && !c.onEnableInForce())
    CallOnEnable(c);
  else if (!c.enabled_ && c.onEnableInForce())
    CallOnDisable(c);
}

Engine::BuildScope::BuildScope(Engine& e) : e_(e) { ++e_.buildDepth_; }

Engine::BuildScope::~BuildScope() {
  // The depth drops to zero before the hooks run, so a component attached directly by an Awake
  // wakes at once. If an Awake opens and closes another scope, that inner scope walks this same
  // list, skips those already awake, wakes the rest and clears it, and the outer loop then ends.
  if (--e_.buildDepth_ > 0) return;
  // Creation hooks run in creation order; hooks may create more objects, which join the queue.
  for (std::size_t i = 0; i < e_.pendingAwake_.size(); ++i) e_.TryAwake(*e_.pendingAwake_[i]);
  // Components on inactive objects leave the list without waking; OnActiveChanged wakes them
  // later.
  e_.pendingAwake_.clear();
}

void Engine::DestroyComponentNow(Component& c) {
  if (c.destroyed()) return;
  c.destroyRequested_ = true;
  // OnDisable precedes OnDestroy. A component that never woke gets neither.
  if (c.onEnableInForce()) CallOnDisable(c);
  if (c.awoken()) Guard(&c, "OnDestroy", [&] { c.OnDestroy(); });
  // Done after the hooks so that routines and delayed calls started from OnDisable or OnDestroy
  // are dropped too.
  routines_.StopAll(&c);
  delayed_.Cancel(&c);
  c.life_ = Lifecycle::Destroyed;
  if (c.gameObject_) c.gameObject_->ForgetLookups();
  c.MarkDead();
  // The memory stays until Compact, because hooked_ and the batch in FlushDestroys still hold raw
  // pointers to it.
  needsCompact_ = true;
}

void Engine::DestroyObjectNow(GameObject& object) {
  if (!object.life()->object) return;
  // Collects the subtree breadth first, parents before children, while the list grows under the
  // index loop.
  std::vector<GameObject*> subtree{&object};
  for (std::size_t i = 0; i < subtree.size(); ++i)
    for (auto* child : subtree[i]->transform().children()) subtree.push_back(&child->gameObject());
  for (auto* o : subtree) {
    o->destroyRequested_ = true;
    for (std::size_t i = 0; i < o->components_.size(); ++i) DestroyComponentNow(*o->components_[i]);
  }
  // Unlinks the root from a surviving parent, whose children_ would otherwise keep a pointer to a
  // freed transform.
  if (Transform* p = object.transform().parent()) std::erase(p->children_, &object.transform());
  object.transform().parent_ = nullptr;
  // Objects are marked dead after the whole subtree's components have run their hooks, so an
  // OnDestroy can still reach its relatives through a Ref.
  for (auto* o : subtree) {
    delayed_.Cancel(o);
    o->MarkDead();
  }
  needsCompact_ = true;
}

void Engine::FlushDestroys() {
  // OnDestroy hooks may queue further destructions, which land in the fresh pendingDestroy_ and
  // form the next batch.
  while (!pendingDestroy_.empty()) {
    auto batch = std::move(pendingDestroy_);
    pendingDestroy_.clear();
    // Objects first: a component queued on its own may belong to an object queued as well.
    for (Object* o : batch)
      if (auto* go = dynamic_cast<GameObject*>(o)) DestroyObjectNow(*go);
    for (Object* o : batch)
      if (auto* c = dynamic_cast<Component*>(o)) {
        // Its object may have died in this batch; DestroyObjectNow already handled it then.
        if (c->life()->object) DestroyComponentNow(*c);
      }
    Compact();
  }
}

void Engine::Compact() {
  if (!needsCompact_) return;
  needsCompact_ = false;
  // The raw pointers go before the components they name are freed below.
  for (auto& list : hooked_) std::erase_if(list, [](Component* c) { return c->destroyed(); });
  for (auto& o : objects_)
    if (o->life()->object)
      std::erase_if(o->components_, [](const std::unique_ptr<Component>& c) { return c->destroyed(); });
  // Dead objects are freed together; their transforms only point at each other by now.
  std::vector<std::unique_ptr<GameObject>> dead;
  // Dead objects move to a local list first, so objects_ is already consistent when their
  // destructors run.
  for (auto& o : objects_)
    if (!o->life()->object) dead.push_back(std::move(o));
  std::erase_if(objects_, [](const std::unique_ptr<GameObject>& o) { return !o; });
  for (auto& o : dead) {
    o->transform().children_.clear();
    o->transform().parent_ = nullptr;
  }
  dead.clear();
}

// ---------------------------------------------------------------- templates

GameObject* Engine::Instantiate(std::string_view path, const glm::vec3& position, const glm::quat& rotation,
                                Transform* parent) {
  return Spawn(resources_.GetTemplate(path), path, position, rotation, parent);
}

GameObject* Engine::Instantiate(const Prefab& prefab, const glm::vec3& position, const glm::quat& rotation,
                                Transform* parent) {
  return Spawn(prefab, prefab.path, position, rotation, parent);
}

GameObject* Engine::Spawn(const Prefab& prefab, std::string_view path, const glm::vec3& position,
                          const glm::quat& rotation, Transform* parent) {
  // An empty prefab logs an error and yields null, so callers must check the result.
  if (!Check(log_, static_cast<bool>(prefab), "no template registered under \"" + std::string(path) + "\""))
    return nullptr;
  // Opened before the object exists, so Awake sees the transform and everything the builder wired.
  // Unless an outer scope is open, it closes before the caller receives the pointer; a caller that
  // must set fields ahead of Awake needs its own BuildScope.
  BuildScope scope(*this);
  GameObject& root = CreateObject(LastSegment(path) + "(Clone)", parent);
  root.transform().SetPosition(position);
  root.transform().SetRotation(rotation);
  try {
    prefab.builder(root);
  } catch (const std::exception& e) {
    log_.Error("template \"" + std::string(path) + "\" failed: " + e.what());
    // Nothing of a half-built template may wake up.
    QueueDestroy(&root);
    for (auto* c : pendingAwake_) c->destroyRequested_ = true;
    return nullptr;
  }
  return &root;
}

// ---------------------------------------------------------------- scenes

void Engine::RegisterScene(int buildIndex, std::string name, SceneLayout layout) {
  // Drops entries matching either key, which keeps both lookups unambiguous. With (0, "Menu") and
  // (1, "Arena") registered, adding (1, "Menu") removes both.
  std::erase_if(scenes_, [&](const SceneEntry& s) { return s.index == buildIndex || s.name == name; });
  scenes_.push_back(SceneEntry{buildIndex, std::move(name), std::move(layout)});
}

void Engine::LoadScene(int buildIndex) {
  auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.index == buildIndex; });
  if (!Check(log_, it != scenes_.end(), "scene " + std::to_string(buildIndex) + " is not registered")) return;
  // A single request is held, so the last call before the switch wins.
  pendingScene_ = buildIndex;
  // Switching at once would destroy objects while hooks or a builder may be using them. A deferred
  // request is picked up at the end of a Tick.
  if (!inFrame_ && !loadingScene_ && buildDepth_ == 0) ApplySceneLoad();
}

void Engine::LoadScene(std::string_view name) {
  auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.name == name; });
  if (!Check(log_, it != scenes_.end(), "scene \"" + std::string(name) + "\" is not registered")) return;
  LoadScene(it->index);
}

std::string Engine::activeSceneName() const {
  for (auto& s : scenes_)
    if (s.index == activeScene_) return s.name;
  return {};
}

void Engine::ApplySceneLoad() {
  loadingScene_ = true;
  const int index = pendingScene_;
  // Cleared before any hook runs, so a LoadScene called from OnDestroy, the layout or Awake is
  // kept for a later Tick.
  pendingScene_ = -1;
  auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.index == index; });
  // Copied because the layout may call RegisterScene, which can move or erase the entry it came
  // from.
  SceneLayout layout = it->layout;
  FlushDestroys();
  // Roots created by OnDestroy hooks are appended and reached by this same loop, so they do not
  // leak into the new scene.
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    GameObject& o = *objects_[i];
    if (o.life()->object && !o.transform().parent() && !o.kept_) DestroyObjectNow(o);
  }
  Compact();
  FlushDestroys();
  activeScene_ = index;
  // Raised before the layout runs, so new objects carry the new number while kept ones retain
  // theirs.
  ++sceneGeneration_;
  {
    BuildScope scope(*this);
    try {
      layout(*this);
    } catch (const std::exception& e) {
      // Objects built before the failure stay and wake when the scope closes.
      log_.Error("scene " + std::to_string(index) + " layout failed: " + e.what());
    }
  }
  loadingScene_ = false;
}

// ---------------------------------------------------------------- frames

int Engine::AddFramePump(Hook hook) {
  // The three lists draw ids from one counter, which lets RemoveHook search them all by id alone.
  framePumps_.push_back({nextHookId_, std::move(hook)});
  return nextHookId_++;
}
int Engine::AddFixedStepper(Hook hook) {
  fixedSteppers_.push_back({nextHookId_, std::move(hook)});
  return nextHookId_++;
}
int Engine::AddRenderHook(Hook hook) {
  renderHooks_.push_back({nextHookId_, std::move(hook)});
  return nextHookId_++;
}
void Engine::RemoveHook(int id) {
  for (auto* list : {&framePumps_, &fixedSteppers_, &renderHooks_})
    std::erase_if(*list, [id](const HookEntry& h) { return h.id == id; });
}

void Engine::RunHooks(std::vector<HookEntry>& hooks) {
  if (hooks.empty()) return;
  // Iterating a copy lets hooks add or remove entries. A hook removed during the pass still runs
  // in it, and an added one waits for the next.
  auto copy = hooks;
  for (auto& h : copy) {
    try {
      h.hook();
    } catch (const std::exception& e) {
      log_.Error(std::string("frame hook failed: ") + e.what());
    }
  }
}

void Engine::ReportHookError(Component* c, const char* hook, const char* what) {
  std::string who = c ? TypeName(*c) : std::string("?");
  if (c && c->gameObject_) who += " on '" + c->gameObject_->name() + "'";
  log_.Error(who + " " + hook + ": " + what);
}

void Engine::RunStarts() {
  if (startQueue_.empty()) return;
  // The queue is taken whole, so components created by a Start wait until the next frame.
  auto queue = std::move(startQueue_);
  startQueue_.clear();
  for (auto& ref : queue) {
    Component* c = ref.get();
    if (!c || c->destroyed() || c->started()) continue;
    if (c->isActiveAndEnabled()) {
      // Set before the call, so a Start that throws is not repeated and the component still
      // receives its frame hooks.
      c->life_ = Lifecycle::Running;
      Guard(c, "Start", [&] { c->Start(); });
    } else {
      startQueue_.push_back(ref);  // starts once it is enabled and active
    }
  }
}

void Engine::RunComponentHook(std::uint8_t hook, const char* name, void (Component::*fn)()) {
  // Index loop over the size at the start: components created by a hook wait for their Start.
  const std::vector<Component*>& list = hooked_[hook == Component::kFixedUpdateHook ? 0
                                                : hook == Component::kUpdateHook    ? 1
                                                                                    : 2];
  const std::size_t n = list.size();
  for (std::size_t i = 0; i < n; ++i) {
    Component* c = list[i];
    // Checked per component, so one disabled earlier in the pass is skipped. One merely queued for
    // destruction keeps running until FlushDestroys.
    if (c->started() && c->enabled_ && c->gameObject_->activeInHierarchy()) Guard(c, name, [&] { (c->*fn)(); });
  }
}

void Engine::RunFixedSteps() {
  const Micros step = time_.fixedStepMicros();
  if (step <= 0) return;
  // The remainder carries over between frames. With a step of 20000 and a delta of 50000, two
  // steps run and 10000 stays for the next frame.
  fixedAccumulator_ += time_.scaledDeltaMicros();
  int steps = 0;
  while (fixedAccumulator_ >= step && steps < options_.maxFixedStepsPerFrame) {
    fixedAccumulator_ -= step;
    ++steps;
    time_.SetInFixedStep(true);
    RunComponentHook(Component::kFixedUpdateHook, "FixedUpdate", &Component::FixedUpdate);
    RunHooks(fixedSteppers_);
    time_.SetInFixedStep(false);
  }
  // With a step of 20000 and a cap of 8, a delta of 1000000 uses 160000 and the remaining 840000
  // shrinks to 19999, so the next frame is at most one step ahead.
  if (fixedAccumulator_ >= step) fixedAccumulator_ = step - 1;  // drop a backlog we cannot catch up
}

void Engine::Tick() {
  inFrame_ = true;
  time_.BeginFrame(clock_->NextFrame());
  RunHooks(framePumps_);
  // Runs ahead of the component hooks, so a component started here gets its first FixedUpdate or
  // Update in the same frame.
  RunStarts();
  RunFixedSteps();
  RunComponentHook(Component::kUpdateHook, "Update", &Component::Update);
  routines_.Tick();
  delayed_.Tick();
  RunComponentHook(Component::kLateUpdateHook, "LateUpdate", &Component::LateUpdate);
  RunHooks(renderHooks_);
  FlushDestroys();
  // Cleared before the scene switch, where loadingScene_ takes over the job of deferring nested
  // LoadScene calls.
  inFrame_ = false;
  if (pendingScene_ >= 0) ApplySceneLoad();
}

}  // namespace brawl
