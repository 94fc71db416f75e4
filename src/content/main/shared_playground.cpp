/*
 * Moves the local member's fighter, reports its pose to the room, and replays the poses that other
 * members report. LocalFighter walks in the fixed step and sends an encoded FighterState on a
 * timer; on receiving devices SharedPlayground decodes it, creates a RemoteFighter on the first
 * report and pushes the state into that fighter's buffer. RemoteFighter then interpolates between
 * buffered reports on the sender's clock. The camera and labels look up the keeper every frame and
 * cope with the local fighter not being there yet.
 */
#include "content/main/shared_playground.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "content/characters/character_templates.h"
#include "content/menu/menu_scene.h"
#include "platform/core/engine.h"
#include "platform/input/pointer_input.h"
#include "platform/melee/ai_controller.h"
#include "platform/melee/state_machine.h"
#include "platform/physics/physics.h"
#include "platform/render/animator.h"
#include "platform/render/camera.h"
#include "platform/render/animation_names.h"

namespace brawl {

namespace {
const char* AnimName(std::uint8_t anim) { return anim == 2 ? anim::kAttack : anim == 1 ? anim::kWalk : anim::kIdle; }

// Yaw in radians about the y axis: 0 faces +z and about 1.57 faces +x. This matches the angle the
// fighters pass to angleAxis, so a yaw survives the trip through a report.
float YawOf(const Transform& t) {
  const glm::vec3 f = t.forward();
  return std::atan2(f.x, f.z);
}

// Turns the short way round across the ±pi seam. From 3.0 to -3.0 the raw difference is -6.0,
// which becomes about +0.283, so halfway gives about 3.14 instead of swinging back through 0.
float LerpAngle(float a, float b, float t) {
  float d = std::fmod(b - a, 6.2831853f);
  if (d > 3.14159265f) d -= 6.2831853f;
  if (d < -3.14159265f) d += 6.2831853f;
  return a + d * t;
}

void PlayOn(GameObject& o, std::uint8_t anim) {
  if (auto* a = o.GetComponent<Animator>()) a->CrossFadeInFixedTime(AnimName(anim), 0.1f);
}
}  // namespace

int LookOf(std::uint32_t actor) { return 1 + static_cast<int>(actor % 6); }

void LobbyCamera::LateUpdate() {
  const auto* pg = engine().FindObjectOfType<SharedPlayground>();
  const LocalFighter* me = pg ? pg->local() : nullptr;
  if (!me) return;
  // The offset the layout gave the camera from the fighter, taken when the fighter is first there.
  if (!placed_) offset_ = transform().position() - me->transform().position();
  const glm::vec3 want = me->transform().position() + offset_;
  // The first placement uses the full step; later frames cover a share of the remaining distance,
  // about 0.067 at 60 frames a second with speed 4. The clamp keeps a frame longer than 0.25 s
  // from overshooting.
  const float k = placed_ ? std::clamp(engine().time().deltaTime() * speed, 0.0f, 1.0f) : 1.0f;
  placed_ = true;
  transform().SetPosition(transform().position() + (want - transform().position()) * k);
}

void LobbyLabels::LateUpdate() {
  const auto& client = engine().Service<RoomClient>();
  const RoomInfo* room = client.CurrentRoom();
  const auto* pg = engine().FindObjectOfType<SharedPlayground>();
  // The actor number is always appended, so members with equal or empty nicknames can still be
  // told apart.
  auto nameOf = [&](std::uint32_t actor) {
    const RoomPlayer* p = room ? room->Find(actor) : nullptr;
    std::string n = p && !p->nickName.empty() ? p->nickName : "Member";
    return n + " #" + std::to_string(actor);
  };
  if (Text* t = roster.get()) {
    std::string line = room ? "Room " + room->name + " \xC2\xB7 " + std::to_string(room->playerCount()) +
                                  (room->playerCount() == 1 ? " player" : " players")
                            : std::string("Not in a room");
    if (room)
      for (const RoomPlayer& p : room->players)
        line += "\n" + nameOf(p.actorNumber) + (p.actorNumber == client.localActor() ? " (you)" : "") +
                (p.actorNumber == room->masterActor ? " \xE2\x98\x85" : "");
    t->text = line;
  }
  // The fighters shown now: this device's own first, then each other member's.
  std::vector<std::pair<const GameObject*, std::string>> shown;
  if (pg && pg->local()) shown.emplace_back(&pg->local()->gameObject(), nameOf(client.localActor()) + " (you)");
  if (pg)
    for (const auto& [actor, r] : pg->remotes())
      if (r) shown.emplace_back(&r->gameObject(), nameOf(actor));
  const Camera* camera = Camera::main(engine());
  const Canvas* canvas = gameObject().GetComponent<Canvas>();
  // Tag i goes to fighter i. When there are more fighters than tags the surplus stays unnamed, and
  // the local fighter, being first in the list, keeps its tag.
  for (std::size_t i = 0; i < tags.size(); ++i) {
    Text* tag = tags[i].get();
    if (!tag) continue;
    bool show = i < shown.size() && camera && canvas;
    glm::vec3 screen(0.0f);
    if (show) {
      screen = camera->WorldToScreenPoint(shown[i].first->transform().position() + glm::vec3(0, tagHeight, 0));
      // A point behind the camera still projects to screen coordinates, so the depth has to be
      // tested before they are used.
      show = screen.z > 0;
    }
    if (tag->gameObject().activeSelf() != show) tag->gameObject().SetActive(show);
    if (!show) continue;
    tag->text = shown[i].second;
    if (auto* r = tag->gameObject().GetComponent<RectTransform>()) {
      const float scale = canvas->scaleFactor > 0 ? canvas->scaleFactor : 1.0f;
      r->anchorMin = r->anchorMax = {0.0f, 0.0f};
      // Camera pixels become canvas pixels, then canvas units. With x = 960 on a 1920 wide camera,
      // a 1280 wide canvas and scale 0.5, the result is 960 * 1280 / 1920 / 0.5 = 1280.
      r->anchoredPosition = {screen.x * canvas->pixelRect.width / static_cast<float>(camera->pixelWidth) / scale,
                             screen.y * canvas->pixelRect.height / static_cast<float>(camera->pixelHeight) / scale};
    }
  }
}

// Ten places in a row, 2.5 apart and centred on x = 0, from -11.25 to 11.25. Actor 13 takes slot
// 3, x = -3.75; actors whose numbers differ by ten share a place.
glm::vec3 SpawnPointOf(std::uint32_t actor) {
  const float slot = static_cast<float>(actor % 10);
  return {slot * 2.5f - 11.25f, 0.0f, 0.0f};
}

// --- local fighter

void LocalFighter::Start() {
  // PlayerDriver also steers in FixedUpdate, so it is switched off to leave this component as the
  // one setting the movement.
  if (auto* d = gameObject().GetComponent<PlayerDriver>()) d->SetEnabled(false);
  if (auto* ai = gameObject().GetComponent<melee::MeleeAIController>()) ai->manual = true;
  nextSend_ = engine().time().time();
}

glm::vec3 LocalFighter::ScriptedDirection() const {
  static const glm::vec3 kLegs[4] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
  const double cycle = legSeconds + stopSeconds;
  const double t = engine().time().time();
  // With the default times a cycle lasts 1.6 s. At t = 3.5 the leg is floor(2.19) = 2, and 0.3 s
  // into it the fighter walks towards -z. The engine clock sets the phase, so a walk may begin in
  // the middle of a leg.
  const int leg = static_cast<int>(std::floor(t / cycle)) % 4;
  return std::fmod(t, cycle) < legSeconds ? kLegs[leg] : glm::vec3(0.0f);
}

void LocalFighter::FixedUpdate() {
  const Keyboard& keys = engine().Service<Keyboard>();
  glm::vec3 dir(0.0f);
  bool attack = false;
  if (keys.attached) {
    if (keys.IsDown(Key::W) || keys.IsDown(Key::Up)) dir.z += 1;
    if (keys.IsDown(Key::S) || keys.IsDown(Key::Down)) dir.z -= 1;
    if (keys.IsDown(Key::D) || keys.IsDown(Key::Right)) dir.x += 1;
    if (keys.IsDown(Key::A) || keys.IsDown(Key::Left)) dir.x -= 1;
    attack = keys.IsDown(Key::Space);
  } else {
    dir = ScriptedDirection();
  }
  const bool moving = glm::length(dir) > 0;
  if (auto* body = gameObject().GetComponent<Rigidbody>()) {
    // Normalizing keeps diagonal walking at moveSpeed; the moving test keeps a zero vector, as
    // when opposite keys cancel, out of normalize.
    const glm::vec3 v = moving ? glm::normalize(dir) * moveSpeed : glm::vec3(0.0f);
    // The vertical velocity is carried over so that walking does not cancel falling.
    body->SetVelocity({v.x, body->velocity().y, v.z});
  }
  if (moving) transform().SetRotation(glm::angleAxis(std::atan2(dir.x, dir.z), glm::vec3(0, 1, 0)));
  Show(attack ? 2 : moving ? 1 : 0);
}

void LocalFighter::Show(std::uint8_t anim) {
  // Called every fixed step, so an unchanged animation must return here or the cross-fade would
  // restart each time.
  if (anim == anim_) return;
  anim_ = anim;
  PlayOn(gameObject(), anim);
}

void LocalFighter::Update() {
  const double now = engine().time().time();
  if (now < nextSend_) return;
  // Counted from now, not from the missed deadline, so a long frame is followed by one report and
  // not a burst.
  nextSend_ = now + sendInterval;
  rooms::FighterState st;
  st.seq = ++seq_;
  st.time = static_cast<float>(now);
  const glm::vec3 p = transform().position();
  st.x = p.x;
  st.y = p.y;
  st.z = p.z;
  st.yaw = YawOf(transform());
  st.anim = anim_;
  engine().Service<RoomClient>().SendState(st.Encode());
}

// --- remote fighter

void RemoteFighter::Push(const rooms::FighterState& state) {
  // Also drops duplicates. Once a first report is in, the buffer never empties again, so there is
  // always a newest one to compare with.
  if (!buffer_.empty() && state.seq <= buffer_.back().seq) return;
  ++received_;
  const double gap = engine().time().time() - state.time;
  // The smallest gap belongs to the report that travelled fastest. One stamped 10.0 arriving at
  // 25.3 gives 15.3; the next, stamped 10.1 and arriving at 25.5, gives 15.4 and leaves the offset
  // alone.
  if (!haveOffset_ || gap < offset_) offset_ = gap;
  haveOffset_ = true;
  buffer_.push_back(state);
  while (buffer_.size() > 32) buffer_.pop_front();
}

void RemoteFighter::Update() {
  if (buffer_.empty()) return;
  // The moment to show, on the sender's clock. With offset 15.3 and delay 0.2, local time 25.65
  // shows 10.15, halfway between reports stamped 10.1 and 10.2. If no newer report comes, t stops
  // at 1 and the fighter waits at the last known position.
  const double shown = engine().time().time() - offset_ - delay;
  while (buffer_.size() > 2 && buffer_[1].time <= shown) buffer_.pop_front();
  const auto& a = buffer_.front();
  const auto& b = buffer_.size() > 1 ? buffer_[1] : a;
  float t = 0;
  if (b.time > a.time)
    t = static_cast<float>(std::clamp((shown - a.time) / (b.time - a.time), 0.0, 1.0));
  else if (&a != &b)
    t = 1;
  const glm::vec3 pa(a.x, a.y, a.z), pb(b.x, b.y, b.z);
  const glm::vec3 p = pa + (pb - pa) * t;
  // The first placement is not counted as distance walked.
  if (placed_) moved_ += glm::length(p - transform().position());
  placed_ = true;
  transform().SetPosition(p);
  transform().SetRotation(glm::angleAxis(LerpAngle(a.yaw, b.yaw, t), glm::vec3(0, 1, 0)));
  const std::uint8_t anim = t < 0.5f ? a.anim : b.anim;
  if (anim != anim_) {
    anim_ = anim;
    PlayOn(gameObject(), anim);
  }
}

// --- keeper

void SharedPlayground::Start() {
  const auto& client = engine().Service<RoomClient>();
  // Drawn as every other device draws this member (the same look), driven by this device alone.
  auto* fighter = engine().Instantiate("Character/Card" + std::to_string(LookOf(client.localActor())),
                                       SpawnPointOf(client.localActor()));
  if (!fighter) return;
  fighter->SetName("LocalFighter");
  // LocalFighter picks the animations itself, so the state machine is disabled.
  if (auto* sm = fighter->GetComponent<melee::StateMachineController>()) sm->SetEnabled(false);
  local_ = Ref<LocalFighter>(fighter->AddComponent<LocalFighter>());
}

RemoteFighter* SharedPlayground::Remote(std::uint32_t actor) const {
  auto it = remotes_.find(actor);
  return it == remotes_.end() ? nullptr : it->second.get();
}

void SharedPlayground::OnMemberState(std::uint32_t actor, const std::string& state) {
  RoomCallbacks::OnMemberState(actor, state);
  // A state that does not decode is ignored and creates no fighter.
  const auto st = rooms::FighterState::Decode(state);
  if (!st) return;
  RemoteFighter* remote = Remote(actor);
  if (!remote) {
    auto* o = engine().Instantiate("Character/Card" + std::to_string(LookOf(actor)), {st->x, st->y, st->z});
    if (!o) return;
    o->SetName("Member" + std::to_string(actor));
    // Another member's fighter only shows what its owner reports: no AI, no physics of its own.
    if (auto* ai = o->GetComponent<melee::MeleeAIController>()) {
      ai->manual = true;
      ai->SetEnabled(false);
    }
    if (auto* sm = o->GetComponent<melee::StateMachineController>()) sm->SetEnabled(false);
    if (auto* body = o->GetComponent<Rigidbody>()) {
      body->isKinematic = true;
      body->useGravity = false;
      body->ApplySettings();
    }
    remote = o->AddComponent<RemoteFighter>();
    remote->actor = actor;
    // Assignment also replaces an entry whose Ref has gone empty.
    remotes_[actor] = Ref<RemoteFighter>(remote);
  }
  remote->Push(*st);
}

std::map<std::uint32_t, SharedPlayground::Sighting> SharedPlayground::Sightings() const {
  // Starts from the tallies of departed fighters and adds the live ones, so an actor number that
  // left and came back gets the sum of both stays.
  auto all = gone_;
  for (auto& [a, r] : remotes_)
    if (r) {
      all[a].reports += r->received();
      all[a].metresMoved += r->distanceMoved();
    }
  return all;
}

void SharedPlayground::Forget(std::uint32_t actor) {
  if (RemoteFighter* r = Remote(actor)) {
    // The totals must be saved before Destroy, as they live in the fighter.
    gone_[actor].reports += r->received();
    gone_[actor].metresMoved += r->distanceMoved();
    engine().Destroy(r->gameObject());
  }
  // Erases even when the Ref is empty; the loop in RemoveAll depends on this to finish.
  remotes_.erase(actor);
}

void SharedPlayground::OnPlayerLeftRoom(const RoomPlayer& player) {
  RoomCallbacks::OnPlayerLeftRoom(player);
  Forget(player.actorNumber);
}

void SharedPlayground::RemoveAll() {
  while (!remotes_.empty()) Forget(remotes_.begin()->first);
}

void SharedPlayground::OnLeftRoom() {
  RoomCallbacks::OnLeftRoom();
  RemoveAll();
}

void SharedPlayground::OnDisconnected(DisconnectCause cause) {
  RoomCallbacks::OnDisconnected(cause);
  RemoveAll();
}

void SharedPlayground::Leave() {
  auto& client = engine().Service<RoomClient>();
  client.LeaveRoom();
  // Clearing again after a room callback has already done so finds an empty map and counts nothing
  // twice.
  RemoveAll();
  engine().LoadScene(kMenuScene);
}

}  // namespace brawl
