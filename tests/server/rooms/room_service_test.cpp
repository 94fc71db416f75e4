// The room service at the socket: bad input ends only the connection that sent it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lobby/room_fixture.h"
#include "protocol/room_frames.h"

namespace brawl::testing {
namespace {

using rooms::Kind;
using rooms::Writer;

// A blocking loopback socket with no client logic, so a test picks the exact bytes sent and
// decides when, or whether, to read. in_ keeps bytes that arrived beyond the frames asked for, so
// a second ReadKinds continues where the first stopped. ClosedByService reads past in_ and throws
// the bytes away, so call it after any ReadKinds.
class RawPeer {
 public:
  explicit RawPeer(int port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect, so the small buffer already limits the window offered in the handshake;
    // 0 keeps the system's default.
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Bounds every recv to 5 seconds, so a service that stays silent makes a test fail instead of
    // hang.
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawPeer() { ::close(fd_); }
  bool connected() const { return connected_; }
  // The result is ignored because the service may close the connection midway; MSG_NOSIGNAL turns
  // that into an error return, where SIGPIPE would end the whole test process.
  void Send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Returns up to n kinds, and fewer on a close, an error or a time-out, so comparing the result
  // with the expected list also catches missing frames. Buffered frames are drained before the
  // next recv, since one recv can bring several.
  std::vector<Kind> ReadKinds(std::size_t n) {
    std::vector<Kind> kinds;
    std::string payload;
    char buf[4096];
    while (kinds.size() < n) {
      while (kinds.size() < n && in_.Next(payload) == rooms::FrameBuffer::Result::Frame)
        kinds.push_back(rooms::Reader(payload).kind());
      if (kinds.size() == n) break;
      const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
      if (got <= 0) break;
      in_.Append(buf, static_cast<std::size_t>(got));
    }
    return kinds;
  }
  // True when the service closes the connection (reads what it sends before that).
  bool ClosedByService() {
    char buf[4096];
    while (true) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return true;
      // Closing a socket with unread input sends a reset on Linux, which the flood can bring
      // about, so a reset counts as closed too.
      if (n < 0) return errno == ECONNRESET;  // a time-out means it stayed open
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  rooms::FrameBuffer in_;
};

// Sent ahead of a bad frame, this gets the connection past its greeting, so that it is the bad
// frame that gets judged.
std::string Hello() { return Writer(Kind::Hello).Text("v1").Text("raw").Frame(); }

struct BadInput {
  const char* name;
  std::string bytes;
};

std::vector<BadInput> BadInputs() {
  std::string flood = Hello();
  for (int i = 0; i < 1000; ++i) flood += Writer(Kind::Ping).Frame();
  // A huge length with a single byte behind it: the rest never arrives, so the service has to
  // refuse on the length alone.
  std::string oversized = Hello() + std::string("\x7f\xff\xff\xff", 4) + "x";
  std::string truncatedText = Writer(Kind::Hello).Frame();  // the kind alone: its fields are missing
  std::string trailing = Hello() + Writer(Kind::Ping).U8(7).Frame();
  std::string unknownKind = Hello() + Writer(static_cast<Kind>(0x42)).Frame();
  std::string beforeHello = Writer(Kind::Join).Text("morvane").Frame();
  // Built by count, because a literal of NUL bytes would convert to an empty string.
  std::string zeroLength = Hello() + std::string(4, '\0');
  return {{"flood", flood},
          {"oversized length", oversized},
          {"truncated hello", truncatedText},
          {"trailing bytes", trailing},
          {"unknown kind", unknownKind},
          {"join before hello", beforeHello},
          {"zero length", zeroLength}};
}

TEST(RoomService, MalformedOversizedOrFloodingInputEndsOnlyThatConnection) {
  ServiceThread service;
  Device member(service.port());
  ASSERT_TRUE(member.Press("ConnectButton"));
  ASSERT_TRUE(RunAll({&member}, [&] { return member.client().IsConnected(); }));
  ASSERT_TRUE(member.Press("JoinButton"));
  ASSERT_TRUE(RunAll({&member}, [&] { return member.client().InRoom(); }));
  for (const auto& bad : BadInputs()) {
    SCOPED_TRACE(bad.name);
    RawPeer peer(service.port());
    ASSERT_TRUE(peer.connected());
    peer.Send(bad.bytes);
    EXPECT_TRUE(peer.ClosedByService());
    // The condition never holds, so RunAll uses up its limit of 3 and gives member time to take in
    // anything the bad peer caused.
    RunAll(
        {&member}, [] { return false; }, 3);
    EXPECT_TRUE(member.client().InRoom());
  }
  EXPECT_EQ(service.service().counters().connections, 1);
  EXPECT_EQ(service.service().counters().members, 1);
  EXPECT_FALSE(member.game().LoggedContaining("Disconnect"));
}

TEST(RoomService, FramesSplitAcrossWritesAreServedInOrder) {
  ServiceThread service;
  RawPeer peer(service.port());
  const std::string bytes = Hello() + Writer(Kind::Join).Text("morvane").Frame() + Writer(Kind::Ping).Frame();
  // One send per byte, so lengths and texts can reach the service in pieces. TCP may join some of
  // them; the expected answers are the same.
  for (char c : bytes) peer.Send(std::string(1, c));
  EXPECT_EQ(peer.ReadKinds(3), (std::vector<Kind>{Kind::Welcome, Kind::Joined, Kind::Pong}));
}

TEST(RoomService, SilentConnectionIsClosedWithAFarewell) {
  rooms::RoomOptions o = ServiceThread::Bounds();
  o.idle_ms = 150;
  ServiceThread service(o);
  RawPeer peer(service.port());
  peer.Send(Hello());
  // Read before ClosedByService, which would swallow the Bye unseen.
  EXPECT_EQ(peer.ReadKinds(2), (std::vector<Kind>{Kind::Welcome, Kind::Bye}));
  EXPECT_TRUE(peer.ClosedByService());
}

TEST(RoomService, MemberThatStopsReadingIsDroppedAndTheRoomGoesOn) {
  rooms::RoomOptions o = ServiceThread::Bounds();
  // Both rates are raised out of reach, so the sender's own flood does not get it closed and the
  // queue bound is what acts.
  o.max_rate = 1000000;
  o.max_state_rate = 1000000;
  o.max_queued_bytes = 32 * 1024;
  ServiceThread service(o);
  // The small receive buffer makes the kernel hold less for the stalled peer, so the service's
  // queue starts to fill sooner.
  RawPeer stalled(service.port(), 4096), sender(service.port());
  stalled.Send(Hello() + Writer(Kind::Join).Text("morvane").Frame());
  EXPECT_EQ(stalled.ReadKinds(2), (std::vector<Kind>{Kind::Welcome, Kind::Joined}));
  sender.Send(Hello() + Writer(Kind::Join).Text("morvane").Frame());
  EXPECT_EQ(sender.ReadKinds(2), (std::vector<Kind>{Kind::Welcome, Kind::Joined}));
  const std::string state = Writer(Kind::State).Blob(std::string(1000, 's')).Frame();
  bool dropped = false;
  // At most 400 bursts of 50 states, about 20 MB. Some 32 states of 1000 bytes fill the 32 KiB
  // queue once the kernel's buffers are full, and the loop ends as soon as one member is left.
  for (int round = 0; round < 400 && !dropped; ++round) {
    std::string burst;
    for (int i = 0; i < 50; ++i) burst += state;
    sender.Send(burst);
    dropped = service.service().counters().members == 1;
  }
  EXPECT_TRUE(dropped) << "a member that never reads is dropped once its queue passes the bound";
  sender.Send(Writer(Kind::Ping).Frame());
  // MemberLeft was queued before the ping's answer, so it comes first. That it is the first frame
  // also shows that the sender's states are not echoed back to it.
  EXPECT_EQ(sender.ReadKinds(1), (std::vector<Kind>{Kind::MemberLeft}));
}

TEST(RoomService, RoomsComeAndGoWithTheirMembersAndHaveABound) {
  rooms::RoomOptions o = ServiceThread::Bounds();
  o.max_members = 2;
  ServiceThread service(o);
  Device a(service.port()), b(service.port()), c(service.port());
  std::vector<Device*> all{&a, &b, &c};
  for (auto* d : all) ASSERT_TRUE(d->Press("ConnectButton"));
  ASSERT_TRUE(
      RunAll(all, [&] { return a.client().IsConnected() && b.client().IsConnected() && c.client().IsConnected(); }));
  a.Press("JoinButton");
  ASSERT_TRUE(RunAll(all, [&] { return a.client().InRoom(); }));
  EXPECT_EQ(service.service().counters().rooms, 1);
  b.Press("JoinButton");
  ASSERT_TRUE(RunAll(all, [&] { return b.client().InRoom(); }));
  c.Press("JoinButton");
  // c stays outside, so the wait is for the refusal in its log and not for a change of room.
  ASSERT_TRUE(RunAll(all, [&] { return c.game().Logged("room is full"); }));
  EXPECT_FALSE(c.client().InRoom());
  a.client().LeaveRoom();
  b.client().LeaveRoom();
  ASSERT_TRUE(RunAll(all, [&] { return service.service().counters().rooms == 0; }));
  // Neither leaving a room nor being refused one closes the connection.
  EXPECT_EQ(service.service().counters().connections, 3);
}

}  // namespace
}  // namespace brawl::testing
