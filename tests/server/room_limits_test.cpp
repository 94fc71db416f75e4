// The room service's limits at the socket: connection caps, the bound on what is queued for every member, the
// bounds on a member's states, the snapshot a joiner is given, and the names it takes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "protocol/room_frames.h"
#include "server/rooms/room_service.h"

namespace {

using brawl::rooms::FrameBuffer;
using brawl::rooms::Kind;
using brawl::rooms::Reader;
using brawl::rooms::RoomOptions;
using brawl::rooms::RoomService;
using brawl::rooms::Writer;
using Clock = std::chrono::steady_clock;

class Service {
 public:
  explicit Service(RoomOptions o) : service_(Loopback(std::move(o))) {
    port_ = service_.bind();
    thread_ = std::thread([this] { service_.run(); });
  }
  ~Service() {
    service_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  RoomService& operator*() { return service_; }
  RoomService* operator->() { return &service_; }

 private:
  static RoomOptions Loopback(RoomOptions o) {
    o.host = "127.0.0.1";
    o.port = 0;
    return o;
  }
  RoomService service_;
  int port_ = 0;
  std::thread thread_;
};

// A raw client from a chosen loopback address; reads give up after 5 s.
class Peer {
 public:
  explicit Peer(int port, const char* source = "127.0.0.1", int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  bool connected() const { return connected_; }
  void Send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // The next payload, or empty when the connection ends (or the guard runs out) first.
  std::string Next() {
    std::string payload;
    char buf[65536];
    while (in_.Next(payload) != FrameBuffer::Result::Frame) {
      const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
      if (got <= 0) return {};
      in_.Append(buf, static_cast<std::size_t>(got));
    }
    return payload;
  }
  Kind NextKind() {
    const std::string p = Next();
    return p.empty() ? Kind{} : Reader(p).kind();
  }
  // Reads until the service closes the connection; the kinds it sent before.
  std::vector<Kind> UntilClosed() {
    std::vector<Kind> kinds;
    for (std::string p; !(p = Next()).empty();) kinds.push_back(Reader(p).kind());
    return kinds;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  FrameBuffer in_{1u << 20};
};

std::string Hello(const std::string& nickname = "raw", const std::string& version = "v1") {
  return Writer(Kind::Hello).Text(version).Text(nickname).Frame();
}
std::string Join(const std::string& room = "morvane") { return Writer(Kind::Join).Text(room).Frame(); }
std::string State(const std::string& blob) { return Writer(Kind::State).Blob(blob).Frame(); }

// A member in room "morvane": hello and join answered.
void Enter(Peer& p, const std::string& nickname = "raw") {
  p.Send(Hello(nickname) + Join());
  ASSERT_EQ(p.NextKind(), Kind::Welcome);
  ASSERT_EQ(p.NextKind(), Kind::Joined);
}

// Polls the service's counters until `done` holds, at most 5 s.
template <class Done>
bool Eventually(RoomService& s, Done done) {
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < until) {
    if (done(s.counters())) return true;
    ::poll(nullptr, 0, 5);
  }
  return false;
}

RoomOptions Bounds() {
  RoomOptions o;
  o.max_rate = 100000;
  o.max_state_rate = 100000;
  return o;
}

TEST(RoomLimits, ConnectionCapsInAllAndPerAddressLetTheOldestOutsideARoomGiveWay) {
  struct Case {
    const char* what;
    int in_all, per_address;
    bool other_address_served;
  };
  for (const Case& c : {Case{"in all", 2, 100, false}, Case{"per address", 100, 2, true}}) {
    SCOPED_TRACE(c.what);
    RoomOptions o = Bounds();
    o.max_connections = c.in_all;
    o.max_per_address = c.per_address;
    Service service(o);
    Peer member(service.port()), waiting(service.port());
    Enter(member);
    waiting.Send(Writer(Kind::Ping).Frame());
    ASSERT_EQ(waiting.NextKind(), Kind::Pong);
    // At the cap the connection outside any room gives way with a farewell; the member stays.
    Peer newcomer(service.port());
    EXPECT_EQ(waiting.UntilClosed(), std::vector<Kind>{Kind::Bye});
    newcomer.Send(Hello() + Join());
    EXPECT_EQ(newcomer.NextKind(), Kind::Welcome);
    EXPECT_EQ(newcomer.NextKind(), Kind::Joined);
    // Everyone there is in a room: a further newcomer is told and closed.
    Peer refused(service.port());
    EXPECT_EQ(refused.UntilClosed(), std::vector<Kind>{Kind::Bye});
    Peer other(service.port(), "127.0.0.2");
    other.Send(Writer(Kind::Ping).Frame());
    if (c.other_address_served) {
      EXPECT_EQ(other.NextKind(), Kind::Pong);
    } else {
      EXPECT_EQ(other.UntilClosed(), std::vector<Kind>{Kind::Bye});
    }
    EXPECT_TRUE(Eventually(*service, [](auto n) { return n.members == 2; }));
  }
}

TEST(RoomLimits, BytesQueuedForEveryMemberTogetherHaveABound) {
  RoomOptions o = Bounds();
  o.max_queued_bytes = 8u << 20;          // no member alone reaches its own bound
  o.max_total_queued_bytes = 256 * 1024;  // but eight of them together do
  Service service(o);
  std::vector<std::unique_ptr<Peer>> stalled;
  for (int k = 0; k < 8; ++k) {
    stalled.push_back(std::make_unique<Peer>(service.port(), "127.0.0.1", 4096));
    Enter(*stalled.back());
  }
  Peer sender(service.port());
  Enter(sender);
  const std::string state = State(std::string(1000, 's'));
  std::size_t most = 0;
  // 6 MB for each of them (the kernel takes up to 4 MB of a connection's): under a member's own bound, far over
  // the bound of all of them.
  for (int round = 0; round < 300; ++round) {
    std::string burst;
    for (int i = 0; i < 20; ++i) burst += state;
    sender.Send(burst);
    most = std::max(most, service->counters().queued_bytes);
  }
  EXPECT_LE(most, o.max_total_queued_bytes + 16 * 1024) << "bytes queued at the worst moment";
  EXPECT_TRUE(Eventually(*service, [](auto n) { return n.members < 9; })) << "the slowest readers are dropped";
  sender.Send(Writer(Kind::Ping).Frame());
  Kind k{};
  while ((k = sender.NextKind()) == Kind::MemberLeft) {}
  EXPECT_EQ(k, Kind::Pong) << "the sender goes on";
}

TEST(RoomLimits, AJoinerGetsTheRoomsLatestStatesInOneSnapshotEvenWhenTheyOutgrowItsQueue) {
  RoomOptions o = Bounds();
  o.max_frame = 17 * 1024;
  o.max_state_bytes = 16 * 1024;
  o.max_queued_bytes = 256 * 1024;  // twenty states of 16 KB outgrow it
  Service service(o);
  std::vector<std::unique_ptr<Peer>> members;
  for (int k = 0; k < 20; ++k) {
    members.push_back(std::make_unique<Peer>(service.port()));
    Enter(*members.back());
    members.back()->Send(State(std::string(16 * 1024, static_cast<char>('a' + k))));
  }
  ASSERT_TRUE(Eventually(*service, [](auto n) { return n.members == 20 && n.queued_bytes == 0; }));
  Peer joiner(service.port());
  joiner.Send(Hello("late") + Join());
  EXPECT_EQ(joiner.NextKind(), Kind::Welcome);
  EXPECT_EQ(joiner.NextKind(), Kind::Joined);
  int states = 0;
  for (int k = 0; k < 20; ++k) states += joiner.NextKind() == Kind::MemberState ? 1 : 0;
  EXPECT_EQ(states, 20);
  joiner.Send(Writer(Kind::Ping).Frame());
  EXPECT_EQ(joiner.NextKind(), Kind::Pong) << "the joiner stays";
}

TEST(RoomLimits, AMembersStatesAreBoundInSizeAndRateAndAJoinerGetsTheLatest) {
  RoomOptions o = Bounds();
  o.max_state_bytes = 64;
  o.max_state_rate = 5;
  Service service(o);
  Peer sender(service.port()), watcher(service.port());
  Enter(sender);
  Enter(watcher);
  ASSERT_EQ(sender.NextKind(), Kind::MemberJoined);
  // A burst of 50 states: the first second's worth is relayed, the rest only kept.
  std::string burst;
  for (int k = 0; k < 50; ++k) burst += State("state " + std::to_string(k));
  sender.Send(burst + Writer(Kind::Ping).Frame());
  ASSERT_EQ(sender.NextKind(), Kind::Pong);
  watcher.Send(Writer(Kind::Ping).Frame());
  int relayed = 0;
  for (Kind k; (k = watcher.NextKind()) == Kind::MemberState;) ++relayed;
  EXPECT_GE(relayed, 1);
  EXPECT_LE(relayed, 7) << "states relayed of a burst of 50 at 5 a second";
  Peer joiner(service.port());
  joiner.Send(Hello("late") + Join());
  ASSERT_EQ(joiner.NextKind(), Kind::Welcome);
  ASSERT_EQ(joiner.NextKind(), Kind::Joined);
  std::string latest;
  for (int k = 0; k < 2; ++k) {
    const std::string payload = joiner.Next();
    Reader r(payload);
    if (r.kind() != Kind::MemberState) continue;
    r.U32();
    latest = r.Blob();
  }
  EXPECT_EQ(latest, "state 49");
  // A state over the size bound ends that connection only.
  sender.Send(State(std::string(65, 'x')));
  sender.UntilClosed();
  watcher.Send(Writer(Kind::Ping).Frame());
  Kind k{};
  while ((k = watcher.NextKind()) == Kind::MemberJoined || k == Kind::MemberLeft) {}
  EXPECT_EQ(k, Kind::Pong) << "the watcher stays";
}

TEST(RoomLimits, NamesAreCheckedAsPlayerNamesAre) {
  Service service(Bounds());
  struct Case {
    const char* what;
    std::string hello;
  };
  const std::vector<Case> refused = {
      {"ESC in a nickname", Hello("a\x1b[2Jb")},
      {"newline in a nickname", Hello("a\nb")},
      {"NUL in a nickname", Hello(std::string("a\0b", 3))},
      {"invalid UTF-8 in a nickname", Hello("a\xc3(")},
      {"invalid UTF-8 in a version", Hello("raw", "v\xff")},
      {"an empty version", Hello("raw", "")},
  };
  for (const Case& c : refused) {
    Peer p(service.port());
    p.Send(c.hello);
    EXPECT_EQ(p.UntilClosed(), std::vector<Kind>{}) << c.what;
  }
  Peer bad_room(service.port());
  bad_room.Send(Hello("raw") + Join("mor\xe2\x82vane"));
  ASSERT_EQ(bad_room.NextKind(), Kind::Welcome);
  const std::string failure = bad_room.Next();
  Reader failed(failure);
  EXPECT_EQ(failed.kind(), Kind::JoinFailed);
  EXPECT_EQ(failed.U32(), brawl::rooms::kBadRoomName);

  // No nickname: named as a player without a name is; a UTF-8 nickname stays as it is.
  Peer nameless(service.port()), named(service.port());
  nameless.Send(Hello(""));
  const std::string greeting = nameless.Next();
  Reader welcome(greeting);
  ASSERT_EQ(welcome.kind(), Kind::Welcome);
  const std::uint32_t actor = welcome.U32();
  nameless.Send(Join());
  ASSERT_EQ(nameless.NextKind(), Kind::Joined);
  named.Send(Hello("Srikandi \xc3\xa9") + Join());
  ASSERT_EQ(named.NextKind(), Kind::Welcome);
  const std::string list = named.Next();
  Reader joined(list);
  ASSERT_EQ(joined.kind(), Kind::Joined);
  joined.Text();
  joined.U32();
  joined.U32();
  ASSERT_EQ(joined.U32(), 2u);
  EXPECT_EQ(joined.U32(), actor);
  EXPECT_EQ(joined.Text(), "Pemain " + std::to_string(actor));
  joined.U32();
  EXPECT_EQ(joined.Text(), "Srikandi \xc3\xa9");
}

}  // namespace

// The program tells a taken room port (std::system_error) from other failures: the default port taken leaves the
// other services serving.
TEST(RoomLimits, APortAlreadyTakenFailsToBindAsASystemError) {
  Service first(RoomOptions{});
  RoomOptions o;
  o.host = "127.0.0.1";
  o.port = first.port();
  RoomService second(o);
  try {
    second.bind();
    FAIL() << "bound a port that is taken";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::address_in_use) << e.what();
    EXPECT_NE(std::string(e.what()).find("bind"), std::string::npos) << e.what();
  }
}
