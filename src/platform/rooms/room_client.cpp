/*
 * Runs one client connection as a state machine: connecting, handshake, connected, and back to
 * disconnected. Requests append frames to an output buffer; Pump completes the connect, flushes
 * that buffer, cuts received bytes into frames and hands each to Handle, which updates the room
 * before telling the targets. Failures end in Drop, which resets the state and reports the cause.
 * A redirect swaps the socket in the middle of a join and repeats the join on the new one, without
 * a disconnect callback.
 */
#include "platform/rooms/room_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/core/engine.h"
#include "platform/net/tcp_connect.h"

namespace brawl {

namespace {
// A steady clock, so changes to the system time neither trigger nor delay the timeouts.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

const char* CauseName(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::None:
      return "None";
    case DisconnectCause::ConnectFailed:
      return "ConnectFailed";
    case DisconnectCause::ClientClosed:
      return "ClientClosed";
    case DisconnectCause::ServerClosed:
      return "ServerClosed";
    case DisconnectCause::ServerTimeout:
      return "ServerTimeout";
    case DisconnectCause::ClientTimeout:
      return "ClientTimeout";
    case DisconnectCause::ProtocolError:
      return "ProtocolError";
  }
  return "Unknown";
}

// The pointer leads into `players`, so it is good only until that list changes or the room is
// reset.
const RoomPlayer* RoomInfo::Find(std::uint32_t actor) const {
  for (auto& p : players)
    if (p.actorNumber == actor) return &p;
  return nullptr;
}

void RoomCallbacks::OnEnable() { engine().Service<RoomClient>().AddTarget(*this); }
void RoomCallbacks::OnDisable() {
  // The lookup can give null here, in which case there is no list to leave.
  if (auto* c = engine().FindService<RoomClient>()) c->RemoveTarget(*this);
}

RoomClient::RoomClient(Engine& engine) : engine_(engine) {
  pumpId_ = engine_.AddFramePump([this] { Pump(); });
}

RoomClient::~RoomClient() {
  // The hook captures `this`, so it must not outlive the client. Destruction closes the socket
  // without calling OnDisconnected.
  engine_.RemoveHook(pumpId_);
  if (fd_ >= 0) ::close(fd_);
}

void RoomClient::AddTarget(RoomCallbacks& target) {
  // Removing first prevents double calls and moves a target added again to the end of the order.
  RemoveTarget(target);
  targets_.emplace_back(&target);
}

void RoomClient::RemoveTarget(RoomCallbacks& target) {
  std::erase_if(targets_, [&](const Ref<RoomCallbacks>& r) { return !r || r.get() == &target; });
}

template <class F>
void RoomClient::Each(const char* hook, F&& f) {
  // Callbacks may add or remove targets, so the round runs over a copy. A component destroyed by
  // an earlier callback is skipped through its Ref; one merely removed during the round is still
  // called, and one added waits for the next.
  auto copy = targets_;
  for (auto& r : copy)
    if (auto* t = r.get()) engine_.Guard(t, hook, [&] { f(*t); });
}

bool RoomClient::ConnectUsingSettings() {
  if (settings_.offlineMode || phase_ != Phase::Disconnected) return false;
  lastCause_ = DisconnectCause::None;
  byeReason_.clear();
  reason_.clear();
  // The redirect allowance is renewed only here, so it covers the whole connection and not each
  // join.
  redirects_ = 0;
  redirected_ = false;
  return Open(settings_.host, settings_.port);
}

bool RoomClient::Open(const std::string& host, int portNumber) {
  phase_ = Phase::Connecting;  // a failure below is reported on the next pump, like any other
  // Lets Receive notice that the socket and frame buffer it was working on have been replaced.
  ++connection_;
  connectStartMs_ = NowMs();
  in_ = std::make_unique<rooms::FrameBuffer>();
  out_.clear();
  fd_ = -1;
  std::string error;
  tcp::AddressList found = tcp::Resolve(host, portNumber, error);
  if (!found) {
    engine_.log().Error("room service " + host + ":" + std::to_string(portNumber) + ": unknown host");
    return true;
  }
  fd_ = tcp::BeginConnect(*found, 0, error);
  // Hello waits in out_ while the socket connects, since Queue sends at once only when Connected;
  // Pump flushes it as soon as the connect completes.
  if (fd_ >= 0) Queue(rooms::Hello{settings_.gameVersion, settings_.nickname});
  return true;
}

void RoomClient::Disconnect() {
  if (phase_ == Phase::Disconnected) return;
  Drop(DisconnectCause::ClientClosed);
}

bool RoomClient::JoinOrCreateRoom(const std::string& name) {
  if (phase_ != Phase::Connected || room_ || joining_) return false;
  joining_ = true;
  // Kept after the request is sent: a redirect is checked against this name and then joins it
  // again.
  joinRoom_ = name;
  Queue(rooms::Join{name});
  return true;
}

bool RoomClient::LeaveRoom() {
  if (phase_ != Phase::Connected || !room_) return false;
  // The room is gone at once, without waiting for the answer; member and scene messages still on
  // their way are then ignored by Handle.
  room_.reset();
  Queue(rooms::Leave{});
  return true;
}

void RoomClient::LoadLevel(const std::string& scene) {
  if (phase_ == Phase::Connected && IsMasterClient()) Queue(rooms::LoadScene{scene});
  engine_.LoadScene(scene);
}

bool RoomClient::SendState(const std::string& state) {
  if (phase_ != Phase::Connected || !room_) return false;
  const std::int64_t now = NowMs();
  const double rate = settings_.maxStatesPerSecond;
  // A token bucket: each message costs one token, and time refills them up to one second's worth.
  // At 20 a second, 50 ms earns one token, and a burst after a pause is at most 20 messages.
  stateTokens_ = std::min(rate, stateTokens_ + (now - stateRefillMs_) * rate / 1000.0);
  // Moved on even when the message is refused, because the elapsed time has been credited. From an
  // empty bucket, calls 16 ms apart gain 0.32 each, so the fourth passes and leaves 0.28.
  stateRefillMs_ = now;
  if (stateTokens_ < 1.0) return false;
  stateTokens_ -= 1.0;
  Queue(rooms::State{state});
  return true;
}

template <class M>
void RoomClient::Queue(const M& message) {
  out_ += rooms::Write(message);
  // Flushing can fail and drop the connection, so the phase may be Disconnected, with callbacks
  // already run, when Queue returns.
  if (phase_ == Phase::Connected) Flush();
}

void RoomClient::Flush() {
  while (fd_ >= 0 && !out_.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a signal
    // that would end the process.
    const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      // The socket may take only part: of 300 bytes with 200 accepted, the last 100 stay at the
      // front for the next try.
      out_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      // The socket is full or the call was interrupted; the rest keeps its place until the next
      // flush.
      return;
    } else {
      return Drop(DisconnectCause::ServerClosed);
    }
  }
}

void RoomClient::Pump() {
  if (phase_ == Phase::Disconnected) return;
  const std::int64_t now = NowMs();
  if (phase_ == Phase::Connecting) {
    // Open leaves no socket when the host is unknown or the connect could not begin; the failure
    // surfaces here so that its callback comes from the pump.
    if (fd_ < 0) return Drop(DisconnectCause::ConnectFailed);
    std::string error;
    const tcp::ConnectState state = tcp::AwaitConnect(fd_, 0, error);
    if (state == tcp::ConnectState::Failed) return Drop(DisconnectCause::ConnectFailed);
    if (state == tcp::ConnectState::Connected) {
      phase_ = Phase::Handshake;
      // Silence is counted from the moment the socket connects, so a service that never sends
      // Welcome is given up after silenceTimeoutMs.
      lastHeardMs_ = lastPingMs_ = now;
    } else if (now - connectStartMs_ > settings_.connectTimeoutMs) {
      return Drop(DisconnectCause::ConnectFailed);
    } else {
      return;
    }
  }
  Flush();
  if (phase_ == Phase::Disconnected) return;
  Receive();
  if (phase_ == Phase::Disconnected) return;
  // `now` predates Receive, so bytes just read can make the difference negative, which counts as
  // not silent.
  if (now - lastHeardMs_ > settings_.silenceTimeoutMs) return Drop(DisconnectCause::ClientTimeout);
  if (phase_ == Phase::Connected && now - lastPingMs_ > settings_.pingIntervalMs) {
    lastPingMs_ = now;
    Queue(rooms::Ping{});
  }
}

void RoomClient::Receive() {
  const int connection = connection_;  // a redirect opens another connection: this one's bytes are done
  // Read in bounded helpings: a service that floods is worked through a pump at a time.
  constexpr int kReadsPerPump = 64;
  char buf[16384];
  bool closed = false;
  // At most 64 reads of 16 KiB, or 1 MiB, in one pump; what remains stays in the socket for the
  // next.
  for (int reads = 0; fd_ >= 0 && reads < kReadsPerPump; ++reads) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      in_->Append(buf, static_cast<std::size_t>(n));
      lastHeardMs_ = NowMs();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    closed = true;
    break;
  }
  // Frames already here are handled, also when the service has closed: what it said last tells why.
  std::string payload;
  // A callback can also disconnect and connect again while a frame is handled; the connection
  // number stops the loop then, though the phase is no longer Disconnected.
  while (phase_ != Phase::Disconnected && connection == connection_) {
    const auto r = in_->Next(payload);
    if (r == rooms::FrameBuffer::Result::NeedMore) break;
    if (r == rooms::FrameBuffer::Result::TooLarge)
      return Drop(DisconnectCause::ProtocolError,
                  "the service sent a frame over the bound of " + std::to_string(rooms::kDefaultMaxFrame) + " bytes");
    if (r != rooms::FrameBuffer::Result::Frame)
      return Drop(DisconnectCause::ProtocolError, "the service sent an empty frame");
    Handle(payload);
  }
  if (!closed || phase_ == Phase::Disconnected || connection != connection_) return;
  if (in_->Pending() > 0)
    return Drop(DisconnectCause::ServerClosed, "the service closed the connection in the middle of a frame");
  // A farewell beginning with "idle" is reported as ServerTimeout; any other, or none, as
  // ServerClosed.
  Drop(byeReason_.rfind("idle", 0) == 0 ? DisconnectCause::ServerTimeout : DisconnectCause::ServerClosed, byeReason_);
}

void RoomClient::Handle(const std::string& payload) {
  using rooms::Kind;
  switch (rooms::KindOf(payload)) {
    case Kind::Welcome: {
      const auto m = rooms::Read<rooms::Welcome>(payload);
      // Welcome is valid once per connection, as the answer to Hello; a second one arrives outside
      // Handshake and ends the connection.
      if (!m || phase_ != Phase::Handshake) return Drop(DisconnectCause::ProtocolError);
      localActor_ = m->actor;
      region_ = m->region;
      phase_ = Phase::Connected;
      Flush();
      // joining_ has stayed true across the redirect, so the join is sent directly;
      // JoinOrCreateRoom would refuse it.
      if (redirected_) {  // the same connection to the service as far as the game is concerned
        redirected_ = false;
        Queue(rooms::Join{joinRoom_});
        return;
      }
      Each("OnConnectedToMaster", [](RoomCallbacks& t) { t.OnConnectedToMaster(); });
      return;
    }
    case Kind::Joined: {
      const auto m = rooms::Read<rooms::Joined>(payload);
      if (m && m->members.size() > settings_.maxMembers)
        return Drop(DisconnectCause::ProtocolError,
                    "the service announced a room of " + std::to_string(m->members.size()) +
                        " members, over the bound of " + std::to_string(settings_.maxMembers));
      // The actor must be the one Welcome assigned, since isLocal and IsMasterClient depend on
      // that number.
      if (!m || m->actor != localActor_)
        return Drop(DisconnectCause::ProtocolError, "the service sent an unreadable room");
      RoomInfo info;
      info.name = m->room;
      info.masterActor = m->master;
      for (const rooms::RoomMember& member : m->members)
        info.players.push_back(RoomPlayer{member.actor, member.nickname, member.actor == m->actor});
      joining_ = false;
      room_ = std::move(info);
      Each("OnJoinedRoom", [](RoomCallbacks& t) { t.OnJoinedRoom(); });
      return;
    }
    case Kind::JoinFailed: {
      const auto m = rooms::Read<rooms::JoinFailed>(payload);
      if (!m) return Drop(DisconnectCause::ProtocolError);
      const auto code = static_cast<short>(m->code);
      // Cleared before the callbacks, so that one of them can ask for another room straight away.
      joining_ = false;
      if (code == static_cast<short>(rooms::kBadRoomName))
        Each("OnCreateRoomFailed", [&](RoomCallbacks& t) { t.OnCreateRoomFailed(code, m->message); });
      else
        Each("OnJoinRoomFailed", [&](RoomCallbacks& t) { t.OnJoinRoomFailed(code, m->message); });
      return;
    }
    case Kind::MemberJoined: {
      const auto m = rooms::Read<rooms::MemberJoined>(payload);
      if (!m) return Drop(DisconnectCause::ProtocolError);
      // A member already there, or one more than the room holds, is no news.
      if (!room_ || room_->Find(m->actor) || room_->players.size() >= settings_.maxMembers) return;
      // A separate copy for the callbacks: one of them may leave the room, which destroys the
      // list.
      const RoomPlayer p{m->actor, m->nickname, false};
      room_->players.push_back(p);
      Each("OnPlayerEnteredRoom", [&](RoomCallbacks& t) { t.OnPlayerEnteredRoom(p); });
      return;
    }
    case Kind::MemberLeft: {
      const auto m = rooms::Read<rooms::MemberLeft>(payload);
      if (!m) return Drop(DisconnectCause::ProtocolError);
      if (!room_) return;
      const std::uint32_t actor = m->actor, master = m->master;
      const RoomPlayer* p = room_->Find(actor);
      if (!p) return;
      // Copied before the erase, which would leave `p` pointing at another member or past the end.
      const RoomPlayer gone = *p;
      std::erase_if(room_->players, [&](const RoomPlayer& q) { return q.actorNumber == actor; });
      // Compared before the new master is stored. If master 1 leaves and 2 takes over,
      // OnPlayerLeftRoom already sees 2 as master, and OnMasterClientSwitched(2) follows.
      const bool switched = room_->masterActor != master;
      room_->masterActor = master;
      Each("OnPlayerLeftRoom", [&](RoomCallbacks& t) { t.OnPlayerLeftRoom(gone); });
      // A callback of the round above may have left the room, so it is checked again.
      if (switched && room_)
        if (const RoomPlayer* mp = room_->Find(master)) {
          const RoomPlayer now = *mp;
          Each("OnMasterClientSwitched", [&](RoomCallbacks& t) { t.OnMasterClientSwitched(now); });
        }
      return;
    }
    case Kind::Scene: {
      const auto m = rooms::Read<rooms::Scene>(payload);
      if (!m) return Drop(DisconnectCause::ProtocolError);
      // A scene already active is not loaded again, so a repeated announcement does not restart
      // it.
      if (room_ && settings_.automaticallySyncScene && engine_.activeSceneName() != m->scene)
        engine_.LoadScene(m->scene);
      return;
    }
    case Kind::MemberState: {
      const auto m = rooms::Read<rooms::MemberState>(payload);
      if (!m) return Drop(DisconnectCause::ProtocolError);
      // Only members the room announced have a state; this device's own is not news either.
      if (!room_ || m->actor == localActor_ || !room_->Find(m->actor)) return;
      Each("OnMemberState", [&](RoomCallbacks& t) { t.OnMemberState(m->actor, m->state); });
      return;
    }
    case Kind::Left:
    case Kind::Pong:
      return;
    case Kind::Bye:
      // What the service says last tells why it closes; a Bye that does not read whole says nothing.
      if (const auto m = rooms::Read<rooms::Bye>(payload)) byeReason_ = m->reason;
      return;
    case Kind::Redirect: {
      const auto m = rooms::Read<rooms::Redirect>(payload);
      // Only a pending join can be redirected, only for the room asked for, and only to a port
      // from 1 to 65535.
      if (!m || !joining_ || m->room != joinRoom_ || m->port == 0 || m->port > 65535)
        return Drop(DisconnectCause::ProtocolError);
      // Three redirects are followed and the fourth ends the connection, so services that point at
      // each other cannot keep it going round.
      if (++redirects_ > 3) return Drop(DisconnectCause::ProtocolError);
      ::close(fd_);
      fd_ = -1;
      // Set before Open leaves the Connected phase, so IsConnected stays true during the move. If
      // the new connect fails, Drop clears it and the game hears ConnectFailed.
      redirected_ = true;
      Open(m->host, static_cast<int>(m->port));
      return;
    }
    default: {
      char kind[8];
      std::snprintf(kind, sizeof kind, "0x%02x", static_cast<unsigned>(rooms::KindOf(payload)));
      return Drop(DisconnectCause::ProtocolError, std::string("the service sent a message of unknown kind ") + kind);
    }
  }
}

// Closes the socket and clears the state before the callbacks run, so a callback may connect again
// at once. Callers should return right after it, because the phase may then belong to a new
// connection.
void RoomClient::Drop(DisconnectCause cause, std::string reason) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  phase_ = Phase::Disconnected;
  joining_ = false;
  redirected_ = false;
  if (reason.empty() && cause == DisconnectCause::ProtocolError)
    reason = "the service sent a message this client cannot read";
  if (reason.empty() && cause == DisconnectCause::ConnectFailed) reason = "the service could not be reached";
  if (reason.empty() && cause == DisconnectCause::ClientTimeout)
    reason = "nothing was heard from the service for " + std::to_string(settings_.silenceTimeoutMs / 1000) + " s";
  // A Disconnect from this side has no default text, so it leaves the reason empty.
  reason_ = std::move(reason);
  room_.reset();
  out_.clear();
  lastCause_ = cause;
  Each("OnDisconnected", [&](RoomCallbacks& t) { t.OnDisconnected(cause); });
}

void RoomClient::Wait(int ms) {
  if (fd_ < 0 || ms <= 0) return;
  // Writability is awaited only while connecting, where it signals the outcome, or with output
  // left over. An idle socket is nearly always writable and would end the wait at once. Nothing is
  // read here; Pump must follow.
  pollfd p{fd_, static_cast<short>(POLLIN | (phase_ == Phase::Connecting || !out_.empty() ? POLLOUT : 0)), 0};
  ::poll(&p, 1, ms);
}

}  // namespace brawl
