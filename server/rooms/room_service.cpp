// One thread serves every connection (Boost.Asio); rooms and members are plain state of that thread, without locks.
#include "server/rooms/room_service.h"

#include <spdlog/spdlog.h>

#include <boost/asio.hpp>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "protocol/room_frames.h"
#include "server/rooms/room_directory.h"
#include "server/rules/validate.h"
#include "server/web/connection_table.h"

namespace brawl::rooms {

namespace asio = boost::asio;
using asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using Frame = std::shared_ptr<const std::string>;

namespace {
template <class M>
Frame Share(const M& message) {
  return std::make_shared<const std::string>(rooms::Write(message));
}
// Versions, room names, nicknames and scene names are checked as player names are: valid UTF-8 without
// control characters, of at most kMaxName bytes, and not empty.
bool GoodName(const std::string& s) { return !s.empty() && rules::is_clean_text(s, kMaxName); }
}  // namespace

struct Session;

struct Room {
  std::string version, name;
  std::vector<std::shared_ptr<Session>> members;  // in order of entry; the master is `master`
  std::uint32_t master = 0;
  std::string scene;
  std::unordered_map<std::uint32_t, Frame> lastState;  // actor -> its latest MemberState frame
};

struct RoomService::Impl {
  explicit Impl(RoomOptions o) : options(std::move(o)), acceptor(io) {}
  RoomOptions options;
  // Before everything that holds sessions (the loop's handlers, the rooms): a session leaves it as it goes.
  web::ConnectionTable<Session> table{options.max_connections, options.max_per_address};
  asio::io_context io;
  tcp::acceptor acceptor;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Room>> rooms;  // (version, name)
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  std::size_t totalQueued = 0;  // bytes waiting to be written, every session together
  std::uint32_t nextActor = 1;
  bool stopping = false;
  asio::steady_timer acceptPause{io};  // the back-off while descriptors run out
  int backoffMs = 0;
  long long failedAccepts = 0;
  Clock::time_point lastDescriptorLog{};
  // The directory is asked on a thread of its own, so a slow database never holds up the rooms.
  std::unique_ptr<RoomDirectory> directory;
  std::string self;
  asio::steady_timer renew{io};
  asio::thread_pool dbThread{1};

  bool HasRoom(const std::string& version, const std::string& name) const { return rooms.count({version, name}) > 0; }
  void ClaimThenEnter(const std::shared_ptr<Session>& s, const std::string& name);
  void RenewLeases();

  std::vector<std::shared_ptr<Session>> toFlush;
  bool flushPosted = false;
  void MarkForFlush(std::shared_ptr<Session> s);

  void Accept();
  void Admit(tcp::socket sock);
  void OutOfDescriptors(const error_code& ec);
  void DropSlowestReader();
  void Enter(const std::shared_ptr<Session>& s, const std::string& name);
  void Exit(Session& s);
};

struct Session : std::enable_shared_from_this<Session> {
  Session(RoomService::Impl& svc, tcp::socket sock, std::string address)
      : svc(svc), socket(std::move(sock)), idle(svc.io), addr(std::move(address)), opened(Clock::now()) {
    error_code ec;
    auto ep = socket.remote_endpoint(ec);
    peer = ec ? std::string("?") : ep.address().to_string() + ":" + std::to_string(ep.port());
    socket.set_option(tcp::no_delay(true), ec);
    tokens = svc.options.max_rate;
    stateTokens = svc.options.max_state_rate;
    refilled = stateRefilled = Clock::now();
  }
  ~Session() { svc.table.Forget(this); }
  const std::string& address() const { return addr; }
  // At a connection cap, the oldest connection that is not in a room gives way (-1: it cannot).
  long long GiveWayRank() const {
    if (closed || room || claiming) return -1;
    return opened.time_since_epoch().count();
  }

  RoomService::Impl& svc;
  tcp::socket socket;
  asio::steady_timer idle;
  std::string addr;
  Clock::time_point opened;
  std::string peer;
  unsigned char header[kHeaderBytes]{};
  std::string body;
  std::deque<Frame> out;
  std::size_t queued = 0;
  std::size_t snapshotLeft = 0;  // bytes of the joining snapshot still queued: they do not count against the bound
  bool writing = false, closed = false, closeAfterWrite = false, flushPosted = false;
  std::uint32_t actor = 0;
  std::string version, nickname;
  std::shared_ptr<Room> room;
  bool claiming = false;
  double tokens = 0, stateTokens = 0;
  Clock::time_point refilled, stateRefilled;

  void Start() {
    ArmIdle();
    ReadHeader();
  }

  void ArmIdle() {
    idle.expires_after(std::chrono::milliseconds(svc.options.idle_ms));
    idle.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec && !self->closed) self->Close("idle for " + std::to_string(self->svc.options.idle_ms) + " ms", true);
    });
  }

  void ReadHeader() {
    asio::async_read(socket, asio::buffer(header), [self = shared_from_this()](error_code ec, std::size_t) {
      if (self->closed) return;
      if (ec) return self->Close(ec == asio::error::eof ? "closed by the client" : ec.message(), false);
      const std::uint32_t n = ReadBigEndian32(self->header);
      if (n == 0) return self->Refuse("empty frame");
      if (n > self->svc.options.max_frame)
        return self->Refuse("frame of " + std::to_string(n) + " bytes over the bound of " +
                            std::to_string(self->svc.options.max_frame));
      self->body.resize(n);
      self->ReadBody();
    });
  }

  void ReadBody() {
    asio::async_read(socket, asio::buffer(body), [self = shared_from_this()](error_code ec, std::size_t) {
      if (self->closed) return;
      if (ec) return self->Close(ec == asio::error::eof ? "closed by the client" : ec.message(), false);
      if (!self->Admit())
        return self->Refuse("more than " + std::to_string(self->svc.options.max_rate) + " messages a second");
      self->ArmIdle();
      self->Handle(self->body);
      if (!self->closed) self->ReadHeader();
    });
  }

  // Token buckets: `rate` a second, up to one second's worth saved.
  static bool Take(double& tokens, Clock::time_point& refilled, double rate) {
    const auto now = Clock::now();
    tokens = std::min(rate, tokens + std::chrono::duration<double>(now - refilled).count() * rate);
    refilled = now;
    if (tokens < 1.0) return false;
    tokens -= 1.0;
    return true;
  }
  bool Admit() { return Take(tokens, refilled, svc.options.max_rate); }

  void Handle(const std::string& payload) {
    const Kind kind = KindOf(payload);
    switch (kind) {
      case Kind::Hello: {
        auto m = Read<Hello>(payload);
        if (!m || actor != 0 || !GoodName(m->version) || (!m->nickname.empty() && !GoodName(m->nickname)))
          return Refuse("bad hello");
        version = std::move(m->version);
        actor = svc.nextActor++;
        // No nickname: the member is named as a player without a name is.
        nickname = m->nickname.empty() ? "Pemain " + std::to_string(actor) : std::move(m->nickname);
        Send(Share(Welcome{actor, svc.options.region}));
        return;
      }
      case Kind::Ping:
        if (!Read<Ping>(payload)) return Refuse("bad ping");
        Send(Share(Pong{}));
        return;
      default:
        break;
    }
    if (!actor) return Refuse("message before hello");
    switch (kind) {
      case Kind::Join: {
        const auto m = Read<Join>(payload);
        if (!m) return Refuse("bad join");
        if (room) return Send(Share(JoinFailed{kAlreadyInRoom, "already in a room"}));
        if (!GoodName(m->room)) return Send(Share(JoinFailed{kBadRoomName, "bad room name"}));
        if (claiming) return;
        if (svc.directory && !svc.HasRoom(version, m->room)) return svc.ClaimThenEnter(shared_from_this(), m->room);
        svc.Enter(shared_from_this(), m->room);
        return;
      }
      case Kind::Leave:
        if (!Read<Leave>(payload)) return Refuse("bad leave");
        if (room) svc.Exit(*this);
        Send(Share(Left{}));
        return;
      case Kind::LoadScene: {
        const auto m = Read<LoadScene>(payload);
        if (!m || !GoodName(m->scene)) return Refuse("bad scene load");
        if (!room || room->master != actor) return;  // only the master moves the room
        room->scene = m->scene;
        auto f = Share(Scene{m->scene});
        for (auto& member : room->members)
          if (member.get() != this) member->Send(f);
        return;
      }
      case Kind::State: {
        const auto m = Read<State>(payload);
        if (!m) return Refuse("bad state");
        if (m->state.size() > svc.options.max_state_bytes)
          return Refuse("state of " + std::to_string(m->state.size()) + " bytes over the bound of " +
                        std::to_string(svc.options.max_state_bytes));
        if (!room) return;
        auto f = Share(MemberState{actor, m->state});
        room->lastState[actor] = f;
        // Faster than the state rate: kept as this member's latest, for joiners, but not relayed.
        if (!Take(stateTokens, stateRefilled, svc.options.max_state_rate)) return;
        auto keep = room;  // a send may drop a slow member and with it change the list
        for (std::size_t i = 0; i < keep->members.size(); ++i) {
          auto member = keep->members[i];
          if (member.get() != this) member->Send(f);
        }
        return;
      }
      default:
        return Refuse("unknown message kind " + std::to_string(static_cast<int>(kind)));
    }
  }

  // `snapshot`: part of what a joiner is given of the room, which the bound on its queue leaves aside.
  void Send(Frame f, bool snapshot = false) {
    if (closed || closeAfterWrite) return;
    queued += f->size();
    svc.totalQueued += f->size();
    if (snapshot) snapshotLeft += f->size();
    out.push_back(std::move(f));
    if (queued > svc.options.max_queued_bytes + snapshotLeft) return Close("reads too slowly (send queue full)", false);
    if (svc.totalQueued > svc.options.max_total_queued_bytes) svc.DropSlowestReader();
    if (closed) return;
    // The write starts once the handler that sent this has finished, so a busy service sends a member
    // everything meant for it in one go rather than a message at a time.
    if (!writing && !flushPosted) {
      flushPosted = true;
      svc.MarkForFlush(shared_from_this());
    }
  }

  void Flush() {
    flushPosted = false;
    if (!closed && !writing && !out.empty()) Write();
  }

  void Write() {
    writing = true;
    // Gather what is queued into one write.
    std::vector<asio::const_buffer> bufs;
    const std::size_t n = std::min<std::size_t>(out.size(), 256);
    for (std::size_t i = 0; i < n; ++i) bufs.push_back(asio::buffer(*out[i]));
    asio::async_write(socket, bufs, [self = shared_from_this(), n](error_code ec, std::size_t written) {
      self->writing = false;
      if (self->closed) return self->out.clear();  // its bytes were counted out at the close
      if (ec) return self->Close(ec.message(), false);
      for (std::size_t i = 0; i < n; ++i) {
        self->queued -= self->out.front()->size();
        self->svc.totalQueued -= self->out.front()->size();
        self->out.pop_front();
      }
      self->snapshotLeft -= std::min(self->snapshotLeft, written);
      if (!self->out.empty()) return self->Write();
      if (self->closeAfterWrite) self->Close({}, false);
    });
  }

  // Malformed or abusive input: a log line, this connection closed, nobody else touched.
  void Refuse(const std::string& why) {
    spdlog::warn("room service: refused {} (actor {}): {}", peer, actor, why);
    Close({}, false);
  }

  void Close(const std::string& why, bool bye) {
    if (closed) return;
    if (!why.empty()) spdlog::info("room service: {} (actor {}) disconnected: {}", peer, actor, why);
    if (room) svc.Exit(*this);
    if (bye && !closeAfterWrite) {
      Send(Share(Bye{why}));
      closeAfterWrite = true;
      if (writing || flushPosted) return;  // closes once the farewell is written
    }
    closed = true;
    svc.totalQueued -= queued;
    queued = snapshotLeft = 0;
    if (!writing) out.clear();  // a write in flight still reads its frames: cleared when it ends
    error_code ec;
    idle.cancel();
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
    svc.sessions.erase(this);
  }
};

void RoomService::Impl::MarkForFlush(std::shared_ptr<Session> s) {
  toFlush.push_back(std::move(s));
  if (flushPosted) return;
  flushPosted = true;
  asio::post(io, [this] {
    flushPosted = false;
    auto batch = std::move(toFlush);
    toFlush.clear();
    for (auto& m : batch) m->Flush();
  });
}

void RoomService::Impl::ClaimThenEnter(const std::shared_ptr<Session>& s, const std::string& name) {
  s->claiming = true;
  asio::post(dbThread, [this, s, v = s->version, name] {
    std::string owner = directory->Claim(v, name);
    asio::post(io, [this, s, v, name, owner = std::move(owner)] {
      s->claiming = false;
      if (owner == self) {
        if (!s->closed && !s->room) return Enter(s, name);
        if (!HasRoom(v, name)) asio::post(dbThread, [this, v, name] { directory->Release(v, name); });
        return;
      }
      const auto colon = owner.rfind(':');
      const int port = colon == std::string::npos ? 0 : std::atoi(owner.c_str() + colon + 1);
      if (s->closed || port <= 0) return;
      spdlog::info("room service: room '{}' ({}) is on {}: actor {} sent there", name, v, owner, s->actor);
      s->Send(Share(Redirect{owner.substr(0, colon), static_cast<std::uint32_t>(port), name}));
    });
  });
}

void RoomService::Impl::RenewLeases() {
  renew.expires_after(std::chrono::seconds(std::max(1, options.lease_s / 3)));
  renew.async_wait([this](error_code ec) {
    if (ec || stopping) return;
    std::vector<std::pair<std::string, std::string>> keys;
    for (auto& [k, r] : rooms) keys.push_back(k);
    if (!keys.empty()) asio::post(dbThread, [this, keys = std::move(keys)] { directory->Renew(keys); });
    RenewLeases();
  });
}

void RoomService::Impl::Accept() {
  acceptor.async_accept([self = this](error_code ec, tcp::socket sock) {
    if (self->stopping) return;
    if (ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
        ec == asio::error::no_buffer_space || ec == asio::error::no_memory)
      return self->OutOfDescriptors(ec);
    if (!ec) {
      self->backoffMs = 0;
      self->Admit(std::move(sock));
    } else if (ec != asio::error::operation_aborted) {
      spdlog::warn("room service: accept failed: {}", ec.message());
    }
    self->Accept();
  });
}

void RoomService::Impl::Admit(tcp::socket sock) {
  error_code ec;
  auto ep = sock.remote_endpoint(ec);
  if (ec) return;
  std::string address = ep.address().to_string();
  // At a cap, the oldest connection not in a room (of this address for the per-address cap) is closed with a
  // farewell; with none to give way, the newcomer gets the farewell.
  if (!table.MakeRoom(
          address, [](Session& s) { return s.GiveWayRank(); },
          [](Session& s) { s.Close("the room service is full", true); })) {
    static const std::string bye = rooms::Write(Bye{"the room service is full"});
    sock.non_blocking(true, ec);
    asio::write(sock, asio::buffer(bye), ec);
    sock.shutdown(tcp::socket::shutdown_both, ec);
    return;
  }
  auto s = std::make_shared<Session>(*this, std::move(sock), std::move(address));
  table.Enlist(s);
  sessions[s.get()] = s;
  s->Start();
}

// The connection stays in the listen queue: accepting pauses (a retry at once would spin), the oldest connections
// not in a room are closed to free descriptors, and the condition is logged once per interval.
void RoomService::Impl::OutOfDescriptors(const error_code& ec) {
  ++failedAccepts;
  const auto now = Clock::now();
  if (failedAccepts == 1 || now - lastDescriptorLog >= std::chrono::milliseconds(options.descriptor_log_ms)) {
    spdlog::warn("room service: accept failed: {} ({} open connections, {} failed accepts so far); pausing accepts",
                 ec.message(), sessions.size(), failedAccepts);
    lastDescriptorLog = now;
  }
  backoffMs =
      backoffMs == 0 ? std::max(1, options.accept_backoff_ms) : std::min(backoffMs * 2, options.accept_backoff_max_ms);
  for (auto& s : table.Lowest(4, [](Session& x) { return x.GiveWayRank(); }))
    s->Close("the room service is full", false);
  acceptPause.expires_after(std::chrono::milliseconds(backoffMs));
  acceptPause.async_wait([this](error_code e) {
    if (!e && !stopping) Accept();
  });
}

// Past the bound on every member's queue together: the member with the most queued reads slowest.
void RoomService::Impl::DropSlowestReader() {
  std::shared_ptr<Session> slowest;
  for (auto& [p, w] : sessions)
    if (auto s = w.lock(); s && !s->closed && (!slowest || s->queued > slowest->queued)) slowest = std::move(s);
  if (slowest) slowest->Close("reads too slowly (the service's send queues are full)", false);
}

void RoomService::Impl::Enter(const std::shared_ptr<Session>& s, const std::string& name) {
  auto& slot = rooms[{s->version, name}];
  if (!slot) {
    slot = std::make_shared<Room>();
    slot->version = s->version;
    slot->name = name;
    spdlog::info("room service: room '{}' ({}) created", name, s->version);
  }
  auto room = slot;
  if (static_cast<int>(room->members.size()) >= options.max_members) {
    s->Send(Share(JoinFailed{kRoomFull, "room is full"}));
    return;
  }
  if (room->members.empty()) room->master = s->actor;
  room->members.push_back(s);
  s->room = room;
  Joined joined{name, s->actor, room->master, {}};
  for (auto& m : room->members) joined.members.push_back({m->actor, m->nickname});
  // The joiner is given the room as it is now, in one go: the member list, the scene and each member's latest
  // state (never the states that came before).
  s->Send(Share(joined), true);
  if (!room->scene.empty()) s->Send(Share(Scene{room->scene}), true);
  for (auto& [a, f] : room->lastState)
    if (a != s->actor) s->Send(f, true);
  if (s->closed) return;
  auto note = Share(MemberJoined{s->actor, s->nickname});
  for (std::size_t i = 0; i < room->members.size(); ++i) {
    auto m = room->members[i];
    if (m != s) m->Send(note);
  }
}

void RoomService::Impl::Exit(Session& s) {
  auto room = std::move(s.room);
  s.room.reset();
  if (!room) return;
  std::erase_if(room->members, [&](const std::shared_ptr<Session>& m) { return m.get() == &s; });
  room->lastState.erase(s.actor);
  if (room->members.empty()) {
    spdlog::info("room service: room '{}' ({}) removed", room->name, room->version);
    rooms.erase({room->version, room->name});
    if (directory) asio::post(dbThread, [this, v = room->version, n = room->name] { directory->Release(v, n); });
    return;
  }
  if (room->master == s.actor) room->master = room->members.front()->actor;
  auto note = Share(MemberLeft{s.actor, room->master});
  auto members = room->members;
  for (auto& m : members) m->Send(note);
}

RoomService::RoomService(RoomOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
RoomService::~RoomService() = default;

int RoomService::bind() {
  // Failures are thrown as std::system_error, "<step>: <reason>", for the caller to tell a port taken.
  auto check = [](const error_code& ec, const char* step) {
    if (ec) throw std::system_error(std::error_code(ec), step);
  };
  error_code ec;
  const auto address = asio::ip::make_address(impl_->options.host, ec);
  check(ec, "make_address");
  tcp::endpoint ep(address, static_cast<unsigned short>(impl_->options.port));
  impl_->acceptor.open(ep.protocol(), ec);
  check(ec, "open");
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  check(ec, "set_option");
  impl_->acceptor.bind(ep, ec);
  check(ec, "bind");
  impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  check(ec, "listen");
  const int port = impl_->acceptor.local_endpoint().port();
  if (!impl_->options.directory_url.empty()) {
    impl_->self =
        impl_->options.advertise.empty() ? impl_->options.host + ":" + std::to_string(port) : impl_->options.advertise;
    impl_->directory = OpenPgDirectory(impl_->options.directory_url, impl_->self, impl_->options.lease_s);
    spdlog::info("room service: rooms shared with other processes through the database, this one as {}", impl_->self);
  }
  return port;
}

void RoomService::run() {
  impl_->Accept();
  if (impl_->directory) impl_->RenewLeases();
  impl_->io.run();
  impl_->dbThread.join();  // the releases of the rooms closed on the way out
}

void RoomService::stop() {
  asio::post(impl_->io, [impl = impl_.get()] {
    impl->stopping = true;
    error_code ec;
    impl->acceptor.close(ec);
    impl->acceptPause.cancel();
    impl->renew.cancel();
    std::vector<std::shared_ptr<Session>> all;
    for (auto& [p, w] : impl->sessions)
      if (auto s = w.lock()) all.push_back(s);
    for (auto& s : all) s->Close({}, false);
    impl->io.stop();
  });
}

RoomCounters RoomService::counters() {
  std::promise<RoomCounters> p;
  auto f = p.get_future();
  asio::post(impl_->io, [&] {
    RoomCounters c;
    c.connections = static_cast<int>(impl_->sessions.size());
    c.queued_bytes = impl_->totalQueued;
    c.rooms = static_cast<int>(impl_->rooms.size());
    for (auto& [k, r] : impl_->rooms) c.members += static_cast<int>(r->members.size());
    p.set_value(c);
  });
  return f.get();
}

std::optional<RoomCounters> RoomService::counters_within(int wait_ms) {
  // The promise is shared with the handler, which may run after this has given up waiting (or never).
  auto p = std::make_shared<std::promise<RoomCounters>>();
  auto f = p->get_future();
  Impl* impl = impl_.get();
  asio::post(impl->io, [p, impl] {
    RoomCounters c;
    c.connections = static_cast<int>(impl->sessions.size());
    c.queued_bytes = impl->totalQueued;
    c.rooms = static_cast<int>(impl->rooms.size());
    for (auto& [k, r] : impl->rooms) c.members += static_cast<int>(r->members.size());
    p->set_value(c);
  });
  if (f.wait_for(std::chrono::milliseconds(wait_ms)) != std::future_status::ready) return std::nullopt;
  return f.get();
}

long long RoomService::refused() const { return impl_->table.refused(); }
long long RoomService::gave_way() const { return impl_->table.gave_way(); }

}  // namespace brawl::rooms
