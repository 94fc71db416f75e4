// `brawl autoplay --lobby`: two processes started together against one room service, and one against a
// stand-in room service that lies, floods, stalls and breaks its frames.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "lobby/room_fixture.h"
#include "protocol/room_frames.h"
#include "support/scratch.h"
// Stands ahead of program_run.h so that a use of BRAWL_PROGRAM in that header means the same
// binary that Spawn starts.
#define BRAWL_PROGRAM BRAWL_BIN
#include "support/program_run.h"

namespace brawl::testing {
namespace {

namespace fs = std::filesystem;

// Starts one lobby client in the background and returns its process id at once, which lets the
// caller have two running together. The caller must collect it with waitpid and read `out` only
// after that.
pid_t Spawn(int port, const fs::path& out, const fs::path& data) {
  const std::vector<std::string> args = {BRAWL_BIN,     "-q",       "--room-port", std::to_string(port), "--data-dir",
                                         data.string(), "autoplay", "--lobby",     "--seconds",          "3"};
  pid_t pid = ::fork();
  // Only the child enters this branch, and it must not return into the test. Either execv replaces
  // it or `_exit` ends it with 127, without running the exit handlers copied from the test
  // process.
  if (pid == 0) {
    // Standard output and error become the same open file and share one position, so neither
    // stream writes over the other.
    FILE* f = std::fopen(out.c_str(), "w");
    ::dup2(fileno(f), 1);
    ::dup2(fileno(f), 2);
    // The pointers refer to the strings in `args`, which stay alive up to execv. The cast is there
    // because execv takes non-const pointers, and the closing null marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(BRAWL_BIN, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Gives an empty string for a file that is missing, so the searches in it fail and no exception is
// thrown.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(AutoplayLobby, TwoPlayersMeetInMainOneMasterEachSeesTheOtherMove) {
  ServiceThread service;
  // The process id keeps test processes running at the same time out of each other's directories.
  const fs::path dir = fs::temp_directory_path() / ("brawl-lobby-autoplay-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Both clients start before either is waited for. Waiting for the first one here would leave it
  // alone in the room for its 3 seconds.
  const pid_t one = Spawn(service.port(), dir / "one.out", dir / "one"),
              two = Spawn(service.port(), dir / "two.out", dir / "two");
  int st1 = 0, st2 = 0;
  ::waitpid(one, &st1, 0);
  ::waitpid(two, &st2, 0);
  // Read after both waits, so the outputs are complete.
  const std::string a = Slurp(dir / "one.out"), b = Slurp(dir / "two.out");
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first and a client
  // ended by a signal fails too.
  EXPECT_TRUE(WIFEXITED(st1) && WEXITSTATUS(st1) == 0) << a;
  EXPECT_TRUE(WIFEXITED(st2) && WEXITSTATUS(st2) == 0) << b;
  // Counts the clients that entered as master of a room with one player. Two clients in separate
  // rooms would both print that line and give 2, so exactly 1 shows that they met.
  int masters = 0;
  for (const std::string* out : {&a, &b}) {
    EXPECT_NE(out->find("Scene: Main"), std::string::npos) << *out;
    EXPECT_NE(out->find("| RoomName: morvane Region: local"), std::string::npos) << *out;
    if (out->find("Room: Master: True | Players In Room: 1") != std::string::npos) ++masters;
    const auto at = out->find(": fighter moved ");
    // Ends the test when the text is absent, because the arithmetic on `at` below would wrap
    // around and read from an unrelated place.
    ASSERT_NE(at, std::string::npos) << *out;
    // 16 is the length of ": fighter moved ", so the number starts there; `stod` stops at the
    // first character that is not part of it.
    EXPECT_GT(std::stod(out->substr(at + 16)), 1.0) << *out;
  }
  EXPECT_EQ(masters, 1) << a << b;
  // Each run's log is in its data directory, as for every other run.
  for (const char* data : {"one", "two"})
    EXPECT_NE(Slurp(dir / data / "brawl.log").find("Connected to Master!"), std::string::npos) << data;
  // Comes last because the logs read just above are inside this directory.
  fs::remove_all(dir);
}

// One connection of a scripted room service: it welcomes and seats the client as the only member and master
// of its room, then sends what the case adds.
class StandInRooms {
 public:
  // The defaults describe a well-behaved service. The two functions return raw bytes that are sent
  // unchecked, so a row can supply valid frames or broken ones.
  struct Script {
    std::string region = "local";
    std::string room = "morvane";
    // When false, Hello gets no answer and the client is left waiting in its connecting stage.
    bool welcome = true;
    std::function<std::string()> afterJoin = nullptr;      // bytes sent once the client is in the room
    std::function<std::string()> afterOwnState = nullptr;  // bytes sent once the client walks in the scene
    bool closeAfter = false;                               // the connection is closed once they are sent
  };
  // The address keeps port 0, so the system picks a free port and `getsockname` reads it back. The
  // socket listens before the thread starts, so a client may connect as soon as the constructor
  // returns, even if Serve has not yet reached accept.
  explicit StandInRooms(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The flag makes Readable give up at its next step, the join waits for Serve to finish, and only
  // then is the listener closed, so the thread does not poll a closed descriptor.
  ~StandInRooms() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  static void SendAll(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      // One call may take just part of the bytes, so the loop goes on from `at`. MSG_NOSIGNAL
      // turns writing to a client that has gone into an error return instead of a signal that
      // would end the test program; some rows expect the client to leave early.
      const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
  // Polls in short steps, so the stand-in ends with the test.
  bool Readable(int fd) {
    // A hang-up wakes the poll as well, so true means that recv will not wait, not that there is
    // data. False comes only after the destructor has set `stop_`.
    pollfd p{fd, POLLIN, 0};
    while (!stop_)
      if (::poll(&p, 1, 50) > 0) return true;
    return false;
  }
  // Handles a single connection: Hello is answered with Welcome, Join with Joined and then the
  // row's extra bytes, and the client's first State with the second batch.
  void Serve() {
    if (!Readable(listener_)) return;
    const int fd = ::accept(listener_, nullptr, nullptr);
    // Keeps bytes between reads, since one recv may bring part of a frame or several; the inner
    // loop takes out all that are complete.
    rooms::FrameBuffer in;
    std::string payload;
    char buf[4096];
    while (Readable(fd)) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.Append(buf, static_cast<std::size_t>(n));
      while (in.Next(payload) == rooms::FrameBuffer::Result::Frame) {
        const auto kind = rooms::Reader(payload).kind();
        if (kind == rooms::Kind::Hello && script_.welcome)
          SendAll(fd, rooms::Writer(rooms::Kind::Welcome).U32(1).Text(script_.region).Frame());
        if (kind == rooms::Kind::Join) {
          SendAll(fd, rooms::Writer(rooms::Kind::Joined)
                          .Text(script_.room)
                          .U32(1)
                          .U32(1)
                          .U32(1)
                          .U32(1)
                          .Text("PlayerName")
                          .Frame());
          // Sent behind Joined on the same connection, so the client has its seat before it reads
          // these bytes.
          if (script_.afterJoin) SendAll(fd, script_.afterJoin());
          // Returns at once because falling through to the end of Serve would close the descriptor
          // a second time.
          if (script_.closeAfter) {
            ::close(fd);
            return;
          }
        }
        // The client's own State shows that it is in the scene. Clearing the function afterwards
        // makes this a single batch, although more State frames follow.
        if (kind == rooms::Kind::State && script_.afterOwnState) {
          SendAll(fd, script_.afterOwnState());
          script_.afterOwnState = nullptr;
        }
      }
    }
    ::close(fd);
  }

  Script script_;
  int listener_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Builds one state frame for each of `count` consecutive actors: States(2, 2000) covers actors 2
// to 2001, with `seq` running from 0 to 1999.
std::string States(std::uint32_t firstActor, int count) {
  std::string out;
  rooms::FighterState st;
  for (int i = 0; i < count; ++i) {
    st.seq = static_cast<std::uint32_t>(i);
    out += rooms::Writer(rooms::Kind::MemberState)
               .U32(firstActor + static_cast<std::uint32_t>(i))
               .Blob(st.Encode())
               .Frame();
  }
  return out;
}

TEST(AutoplayLobby, AStandInServiceThatLiesFloodsOrBreaksItsFramesEndsWithTheCause) {
  struct Case {
    const char* what;
    StandInRooms::Script script;
    std::string args = "--seconds 1";
    // Failure is the default here, as most rows break the connection; rows in which the client
    // copes set 0.
    int status = 1;
    std::vector<std::string> says;
    std::vector<std::string> never = {};
  };
  // The broken frames start with a four-byte length, highest byte first. The row over the bound
  // announces 01 00 00 00, which is 16,777,216 bytes against the allowed 16384.
  const Case cases[] = {
      {.what = "states of members the room never announced are dropped",
       .script = {.afterJoin = [] { return States(1000, 5000); }},
       .status = 0,
       .says = {"Players in room now: 1, master now: this device", "Members seen: none"},
       .never = {"Member 1000"}},
      {.what = "members past the room's size are not taken in",
       // The members' states come once the client walks in the scene, so the scene is there to take them.
       .script = {.afterJoin =
                      [] {
                        std::string out;
                        // Announces actors 2 to 2001. With the client counted as one, actors 2 to
                        // 128 bring the room to 128, so Member 128 must appear in the output and
                        // Member 129 must not.
                        for (std::uint32_t actor = 2; actor < 2002; ++actor)
                          out += rooms::Writer(rooms::Kind::MemberJoined).U32(actor).Text("PlayerName").Frame();
                        return out;
                      },
                  .afterOwnState = [] { return States(2, 2000); }},
       // Two thousand states are read a bounded number per frame: give the stay room for all of them.
       .args = "--seconds 3",
       .status = 0,
       .says = {"Players in room now: " + std::to_string(rooms::kMaxRoomMembers) + ", master now: this device",
                "Member 128: fighter"},
       .never = {"Member 129:", "Member 2001:"}},
      {.what = "garbage after joining",
       .script = {.afterJoin =
                      [] {
                        // The explicit length 7 is needed because the text begins with zero bytes,
                        // where a plain C string would end. It announces 3 bytes and delivers 3,
                        // so the frame is complete and only its kind 0x7f is at fault.
                        return std::string(
                            "\x00\x00\x00\x03\x7f"
                            "zz",
                            7);
                      }},
       .says = {"(ProtocolError: the service sent a message of unknown kind 0x7f)"},
       .never = {"Players in room now"}},
      {.what = "a frame over the bound",
       .script = {.afterJoin = [] { return std::string("\x01\x00\x00\x00", 4) + std::string(64, 'x'); }},
       .says = {"(ProtocolError: the service sent a frame over the bound of 16384 bytes)"},
       .never = {"Players in room now"}},
      {.what = "a close in the middle of a frame",
       .script = {.afterJoin =
                      [] {
                        // Announces 0x40, or 64, bytes and delivers 4 before the close. The
                        // literal is split because \x87 would otherwise take in the letters abc as
                        // hex digits.
                        return std::string(
                            "\x00\x00\x00\x40\x87"
                            "abc",
                            8);
                      },
                  .closeAfter = true},
       .says = {"(ServerClosed: the service closed the connection in the middle of a frame)"},
       .never = {"Players in room now"}},
      {.what = "a room name and region that try to take the terminal",
       .script = {.region = "lo\x1b[2J\nbrawl: done\xe2\x80\xae", .room = "morvane\x1b]0;x\x07"},
       .status = 0,
       .says = {"RoomName: morvane\\x1b]0;x\\x07 Region: lo\\x1b[2J\\nbrawl: done\\u202e"},
       .never = {"\x1b", "\nbrawl: done", "\xe2\x80\xae"}},
      {.what = "a service that never welcomes is given up at --timeout",
       .script = {.welcome = false},
       .args = "--seconds 1 --timeout 2",
       .says = {"brawl: gave up after 2 s (--timeout) while connecting to the room service"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes its own copy of the script, so clearing a function in it leaves the table unchanged.
    // It outlives the run below, which returns once the client has ended.
    StandInRooms rooms(c.script);
    TempDir dir;
    const ProgramRun r = RunBrawl("-q --room-port " + std::to_string(rooms.port()) + " --data-dir " +
                                  dir.path.string() + " autoplay --lobby " + c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    for (const auto& s : c.says) EXPECT_TRUE(r.Has(s)) << "missing '" << s << "' in:\n" << r.output;
    for (const auto& s : c.never) EXPECT_FALSE(r.Has(s)) << "unexpected '" << s << "' in:\n" << r.output;
  }
}

}  // namespace
}  // namespace brawl::testing
