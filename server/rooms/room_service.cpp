// One thread serves every connection (asio); rooms and members are plain state of that thread, without locks.
#include "server/rooms/room_service.h"

#include <spdlog/spdlog.h>

#include <asio.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/rooms/room_wire.h"
#include "server/rooms/room_directory.h"

namespace brawl::rooms {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Frame = std::shared_ptr<const std::string>;

namespace {
Frame Share(const Writer& w) { return std::make_shared<const std::string>(w.Frame()); }
bool GoodName(const std::string& s) {
  if (s.empty() || s.size() > kMaxName) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}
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
  asio::io_context io;
  tcp::acceptor acceptor;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Room>> rooms;  // (version, name)
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  std::uint32_t nextActor = 1;
  bool stopping = false;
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
  void Enter(const std::shared_ptr<Session>& s, const std::string& name);
  void Exit(Session& s);
};

struct Session : std::enable_shared_from_this<Session> {
  Session(RoomService::Impl& svc, tcp::socket sock) : svc(svc), socket(std::move(sock)), idle(svc.io) {
    asio::error_code ec;
    auto ep = socket.remote_endpoint(ec);
    peer = ec ? std::string("?") : ep.address().to_string() + ":" + std::to_string(ep.port());
    socket.set_option(tcp::no_delay(true), ec);
    tokens = svc.options.max_rate;
    refilled = Clock::now();
  }
  RoomService::Impl& svc;
  tcp::socket socket;
  asio::steady_timer idle;
  std::string peer;
  unsigned char header[kHeaderBytes]{};
  std::string body;
  std::deque<Frame> out;
  std::size_t queued = 0;
  bool writing = false, closed = false, closeAfterWrite = false, flushPosted = false;
  std::uint32_t actor = 0;
  std::string version, nickname;
  std::shared_ptr<Room> room;
  bool claiming = false;
  double tokens = 0;
  Clock::time_point refilled;

  void Start() {
    ArmIdle();
    ReadHeader();
  }

  void ArmIdle() {
    idle.expires_after(std::chrono::milliseconds(svc.options.idle_ms));
    idle.async_wait([self = shared_from_this()](asio::error_code ec) {
      if (!ec && !self->closed) self->Close("idle for " + std::to_string(self->svc.options.idle_ms) + " ms", true);
    });
  }

  void ReadHeader() {
    asio::async_read(socket, asio::buffer(header), [self = shared_from_this()](asio::error_code ec, std::size_t) {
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
    asio::async_read(socket, asio::buffer(body), [self = shared_from_this()](asio::error_code ec, std::size_t) {
      if (self->closed) return;
      if (ec) return self->Close(ec == asio::error::eof ? "closed by the client" : ec.message(), false);
      if (!self->Admit()) return self->Refuse("more than " + std::to_string(self->svc.options.max_rate) + " messages a second");
      self->ArmIdle();
      self->Handle(self->body);
      if (!self->closed) self->ReadHeader();
    });
  }

  // Token bucket: max_rate a second, up to one second's worth saved.
  bool Admit() {
    const auto now = Clock::now();
    const double rate = svc.options.max_rate;
    tokens = std::min(rate, tokens + std::chrono::duration<double>(now - refilled).count() * rate);
    refilled = now;
    if (tokens < 1.0) return false;
    tokens -= 1.0;
    return true;
  }

  void Handle(const std::string& payload) {
    Reader r(payload);
    switch (r.kind()) {
      case Kind::Hello: {
        std::string v = r.Text(), n = r.Text();
        if (!r.Done() || actor != 0 || !GoodName(v) || n.size() > kMaxName) return Refuse("bad hello");
        version = std::move(v);
        nickname = std::move(n);
        actor = svc.nextActor++;
        Send(Share(Writer(Kind::Welcome).U32(actor).Text(svc.options.region)));
        return;
      }
      case Kind::Ping:
        if (!r.Done()) return Refuse("bad ping");
        Send(Share(Writer(Kind::Pong)));
        return;
      default:
        break;
    }
    if (!actor) return Refuse("message before hello");
    switch (r.kind()) {
      case Kind::Join: {
        std::string name = r.Text();
        if (!r.Done()) return Refuse("bad join");
        if (room) return Send(Share(Writer(Kind::JoinFailed).U32(kAlreadyInRoom).Text("already in a room")));
        if (!GoodName(name)) return Send(Share(Writer(Kind::JoinFailed).U32(kBadRoomName).Text("bad room name")));
        if (claiming) return;
        if (svc.directory && !svc.HasRoom(version, name)) return svc.ClaimThenEnter(shared_from_this(), name);
        svc.Enter(shared_from_this(), name);
        return;
      }
      case Kind::Leave:
        if (!r.Done()) return Refuse("bad leave");
        if (room) svc.Exit(*this);
        Send(Share(Writer(Kind::Left)));
        return;
      case Kind::LoadScene: {
        std::string scene = r.Text();
        if (!r.Done() || !GoodName(scene)) return Refuse("bad scene load");
        if (!room || room->master != actor) return;  // only the master moves the room
        room->scene = scene;
        auto f = Share(Writer(Kind::Scene).Text(scene));
        for (auto& m : room->members)
          if (m.get() != this) m->Send(f);
        return;
      }
      case Kind::State: {
        std::string blob = r.Blob();
        if (!r.Done()) return Refuse("bad state");
        if (!room) return;
        auto f = Share(Writer(Kind::MemberState).U32(actor).Blob(blob));
        room->lastState[actor] = f;
        auto keep = room;  // a send may drop a slow member and with it change the list
        for (std::size_t i = 0; i < keep->members.size(); ++i) {
          auto m = keep->members[i];
          if (m.get() != this) m->Send(f);
        }
        return;
      }
      default:
        return Refuse("unknown message kind " + std::to_string(static_cast<int>(r.kind())));
    }
  }

  void Send(Frame f) {
    if (closed || closeAfterWrite) return;
    queued += f->size();
    if (queued > svc.options.max_queued_bytes) return Close("reads too slowly (send queue full)", false);
    out.push_back(std::move(f));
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
    asio::async_write(socket, bufs, [self = shared_from_this(), n](asio::error_code ec, std::size_t) {
      self->writing = false;
      if (self->closed) return;
      if (ec) return self->Close(ec.message(), false);
      for (std::size_t i = 0; i < n; ++i) {
        self->queued -= self->out.front()->size();
        self->out.pop_front();
      }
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
      Send(Share(Writer(Kind::Bye).Text(why)));
      closeAfterWrite = true;
      if (writing || flushPosted) return;  // closes once the farewell is written
    }
    closed = true;
    asio::error_code ec;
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
      s->Send(Share(Writer(Kind::Redirect).Text(owner.substr(0, colon)).U32(static_cast<std::uint32_t>(port)).Text(name)));
    });
  });
}

void RoomService::Impl::RenewLeases() {
  renew.expires_after(std::chrono::seconds(std::max(1, options.lease_s / 3)));
  renew.async_wait([this](asio::error_code ec) {
    if (ec || stopping) return;
    std::vector<std::pair<std::string, std::string>> keys;
    for (auto& [k, r] : rooms) keys.push_back(k);
    if (!keys.empty()) asio::post(dbThread, [this, keys = std::move(keys)] { directory->Renew(keys); });
    RenewLeases();
  });
}

void RoomService::Impl::Accept() {
  acceptor.async_accept([self = this](asio::error_code ec, tcp::socket sock) {
    if (self->stopping) return;
    if (!ec) {
      auto s = std::make_shared<Session>(*self, std::move(sock));
      self->sessions[s.get()] = s;
      s->Start();
    } else {
      spdlog::warn("room service: accept failed: {}", ec.message());
    }
    self->Accept();
  });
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
    s->Send(Share(Writer(Kind::JoinFailed).U32(kRoomFull).Text("room is full")));
    return;
  }
  if (room->members.empty()) room->master = s->actor;
  room->members.push_back(s);
  s->room = room;
  Writer joined(Kind::Joined);
  joined.Text(name).U32(s->actor).U32(room->master).U32(static_cast<std::uint32_t>(room->members.size()));
  for (auto& m : room->members) joined.U32(m->actor).Text(m->nickname);
  s->Send(Share(joined));
  if (!room->scene.empty()) s->Send(Share(Writer(Kind::Scene).Text(room->scene)));
  for (auto& [a, f] : room->lastState)
    if (a != s->actor) s->Send(f);
  auto note = Share(Writer(Kind::MemberJoined).U32(s->actor).Text(s->nickname));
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
    if (directory)
      asio::post(dbThread, [this, v = room->version, n = room->name] { directory->Release(v, n); });
    return;
  }
  if (room->master == s.actor) room->master = room->members.front()->actor;
  auto note = Share(Writer(Kind::MemberLeft).U32(s.actor).U32(room->master));
  auto members = room->members;
  for (auto& m : members) m->Send(note);
}

RoomService::RoomService(RoomOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
RoomService::~RoomService() = default;

int RoomService::bind() {
  tcp::endpoint ep(asio::ip::make_address(impl_->options.host), static_cast<unsigned short>(impl_->options.port));
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  const int port = impl_->acceptor.local_endpoint().port();
  if (!impl_->options.directory_url.empty()) {
    impl_->self = impl_->options.advertise.empty() ? impl_->options.host + ":" + std::to_string(port)
                                                   : impl_->options.advertise;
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
    asio::error_code ec;
    impl->acceptor.close(ec);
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
    c.rooms = static_cast<int>(impl_->rooms.size());
    for (auto& [k, r] : impl_->rooms) c.members += static_cast<int>(r->members.size());
    p.set_value(c);
  });
  return f.get();
}

}  // namespace brawl::rooms
