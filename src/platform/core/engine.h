// Engine: owns one running game — its scenes and objects, the clock, routines, delayed calls and services.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/resources.h"
#include "platform/log/log.h"
#include "platform/random/random.h"
#include "platform/time/clock.h"
#include "platform/time/delayed_calls.h"
#include "platform/time/routine.h"

namespace brawl {

struct EngineOptions {
  // A window runs on the wall clock; headless runs and tests on a fixed frame step.
  bool realTime = false;
  double frameSeconds = 0.02;
  double fixedStepSeconds = 0.02;
  // Physics steps per frame are capped so one slow frame cannot snowball.
  int maxFixedStepsPerFrame = 8;
  std::uint64_t seed = 1;
  bool echoLog = true;
  bool captureLog = false;
};

using SceneLayout = std::function<void(Engine&)>;

template <class T>
struct InstanceSlot {
  Ref<T> ref;
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // --- objects
  // Created in the current scene; creation hooks run at once, or when the open build scope closes.
  GameObject& CreateObject(std::string name, Transform* parent = nullptr);
  // First object with this name, active or not, that is not being destroyed.
  GameObject* Find(std::string_view name) const;
  GameObject* FindActive(std::string_view name) const;
  GameObject* FindWithTag(std::string_view tag) const;  // active objects only
  std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
  template <class T>
  T* FindObjectOfType() const {
    for (auto& o : objects_)
      if (!o->destroyRequested() && o->activeInHierarchy())
        if (auto* c = o->GetComponent<T>()) return c;
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType() const {
    std::vector<T*> out;
    for (auto& o : objects_)
      if (!o->destroyRequested() && o->activeInHierarchy())
        for (auto* c : o->GetComponents<T>()) out.push_back(c);
    return out;
  }
  // Destruction happens at the end of the current (or, outside a frame, the next) frame; children go with
  // their parent. Until then the object still exists, but lookups by name or tag skip it.
  void Destroy(GameObject& object);
  void Destroy(Component& component);
  void Destroy(GameObject& object, double delaySeconds);
  // Keeps the object's root across scene loads.
  void DontDestroyOnLoad(GameObject& object);
  const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }

  // --- templates and assets
  Resources& resources() { return resources_; }
  // Null (and an error line) when no template is registered under the path.
  GameObject* Instantiate(std::string_view path, const glm::vec3& position,
                          const glm::quat& rotation = glm::quat(1, 0, 0, 0), Transform* parent = nullptr);
  GameObject* Instantiate(const Prefab& prefab, const glm::vec3& position,
                          const glm::quat& rotation = glm::quat(1, 0, 0, 0), Transform* parent = nullptr);

  // While a build scope is open, Awake/OnEnable of new components wait, so a layout or template can
  // finish wiring fields before any component sees them. Scopes nest.
  class BuildScope {
   public:
    explicit BuildScope(Engine& e);
    ~BuildScope();
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

   private:
    Engine& e_;
  };

  // --- scenes
  void RegisterScene(int buildIndex, std::string name, SceneLayout layout);
  // Takes effect at the end of the frame (at once outside a frame): every object not kept is
  // destroyed, the new layout is built and its creation hooks run; Start follows on the next frame.
  // Unknown scenes log an error and change nothing.
  void LoadScene(int buildIndex);
  void LoadScene(std::string_view name);
  int activeSceneIndex() const { return activeScene_; }
  std::string activeSceneName() const;
  int sceneGeneration() const { return sceneGeneration_; }
  bool sceneLoadPending() const { return pendingScene_ >= 0; }

  // --- frames
  void Tick();
  bool inFrame() const { return inFrame_; }
  void RequestQuit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }

  Time& time() { return time_; }
  const Time& time() const { return time_; }
  // Where frame lengths come from (a FixedClock when headless).
  FrameClock& frameClock() { return *clock_; }
  RoutineScheduler& routines() { return routines_; }
  DelayedCalls& delayedCalls() { return delayed_; }
  Logger& log() { return log_; }
  Random& random() { return random_; }
  // What the engine was made with (the run's seed among them).
  const EngineOptions& options() const { return options_; }
  Layers& layers() { return layers_; }

  // --- services and frame hooks
  // Shared state of this engine, one per type: the physics and melee worlds, input, the stores, the
  // HTTP client, the live instance of each singleton component. Owned by the engine, destroyed after
  // every object, newest first. Nothing here is shared with another engine.
  //
  // The service of type T, created on first use (from this engine when T takes one, else default).
  template <class T>
  T& Service() {
    if (T* found = FindService<T>()) return *found;
    if constexpr (std::is_constructible_v<T, Engine&>)
      return EmplaceService<T>(*this);
    else
      return EmplaceService<T>();
  }
  // The service of type T when one exists; never creates it (for teardown paths).
  template <class T>
  T* FindService() const {
    // Fighters ask for their worlds every step: a per-type slot answers without hashing the type's name.
    const std::size_t slot = ServiceSlot<T>();
    if (slot < serviceSlots_.size() && serviceSlots_[slot]) return static_cast<T*>(serviceSlots_[slot]);
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  // Installs T built from these arguments (a store on a given file, a client with given settings).
  // One installed before lives on until the engine goes, but lookups now find the new one.
  template <class T, class... Args>
  T& EmplaceService(Args&&... args) {
    auto service = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *service;
    services_[std::type_index(typeid(T))] = service;
    const std::size_t slot = ServiceSlot<T>();
    if (slot >= serviceSlots_.size()) serviceSlots_.resize(slot + 1, nullptr);
    serviceSlots_[slot] = &ref;
    serviceOrder_.push_back(std::move(service));
    return ref;
  }
  // The slot that holds the live instance of the singleton component T in this engine (what its
  // static `instance(engine)` returns); each class keeps its own rule for who takes the slot.
  template <class T>
  Ref<T>& Instance() {
    return Service<InstanceSlot<T>>().ref;
  }
  using Hook = std::function<void()>;
  // Start of every frame, before Start and physics (network pumps go here).
  int AddFramePump(Hook hook);
  // Each fixed step, after the components' FixedUpdate (the physics world steps here).
  int AddFixedStepper(Hook hook);
  // After LateUpdate (drawing goes here).
  int AddRenderHook(Hook hook);
  void RemoveHook(int id);

  // Calls a hook of a component, turning an escaping exception into an error line.
  template <class F>
  void Guard(Component* c, const char* hook, F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      ReportHookError(c, hook, e.what());
    } catch (...) {
      ReportHookError(c, hook, "unknown error");
    }
  }

  // Engine-internal notifications from GameObject and Component.
  void OnComponentAttached(Component& c);
  void OnActiveChanged(GameObject& object, bool nowActive);
  void OnEnabledChanged(Component& c);

 private:
  struct SceneEntry {
    int index;
    std::string name;
    SceneLayout layout;
  };
  struct HookEntry {
    int id;
    Hook hook;
  };
  void TryAwake(Component& c);
  void CallOnEnable(Component& c);
  void CallOnDisable(Component& c);
  void QueueDestroy(Object* target);
  void DestroyObjectNow(GameObject& object);
  void DestroyComponentNow(Component& c);
  void FlushDestroys();
  void Compact();
  void ApplySceneLoad();
  void RunStarts();
  void RunFixedSteps();
  void RunComponentHook(std::uint8_t hook, const char* name, void (Component::*fn)());
  void RunHooks(std::vector<HookEntry>& hooks);
  void ReportHookError(Component* c, const char* hook, const char* what);
  GameObject* Spawn(const Prefab& prefab, std::string_view path, const glm::vec3& position, const glm::quat& rotation,
                    Transform* parent);

  EngineOptions options_;
  Logger log_;
  Random random_;
  Time time_;
  std::unique_ptr<FrameClock> clock_;
  RoutineScheduler routines_;
  DelayedCalls delayed_;
  Resources resources_;
  Layers layers_;

  std::vector<std::unique_ptr<GameObject>> objects_;
  // Live components per frame hook (fixed, update, late), in attach order: a hook walks only its own takers.
  std::vector<Component*> hooked_[3];
  std::vector<Component*> pendingAwake_;
  std::vector<Ref<Component>> startQueue_;
  std::vector<Object*> pendingDestroy_;
  bool needsCompact_ = false;
  int buildDepth_ = 0;

  std::vector<SceneEntry> scenes_;
  int activeScene_ = -1;
  int pendingScene_ = -1;
  int sceneGeneration_ = 0;
  bool loadingScene_ = false;

  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
  // Index by ServiceSlot<T>() of the service that services_ holds for T (null where none is).
  std::vector<void*> serviceSlots_;
  static std::size_t NextServiceSlot();
  template <class T>
  static std::size_t ServiceSlot() {
    static const std::size_t slot = NextServiceSlot();
    return slot;
  }
  std::vector<std::shared_ptr<void>> serviceOrder_;
  std::vector<HookEntry> framePumps_, fixedSteppers_, renderHooks_;
  int nextHookId_ = 1;

  Micros fixedAccumulator_ = 0;
  bool inFrame_ = false;
  bool quitRequested_ = false;
  bool shuttingDown_ = false;
};

}  // namespace brawl
