// The room service's wire, shared by the game's room client and brawl-server's room service.
//
// A frame is a 4-byte big-endian payload length followed by the payload. The payload's first byte is the
// message kind; its fields follow in order: u8, u32 (big-endian), f32 (IEEE bits as u32), text (u16 length
// + UTF-8 bytes) and blob (u32 length + bytes). A payload that ends early or has bytes left over is malformed.
// Each kind's message is a struct below: Write makes its frame and Read<M> reads it back, on both sides; Writer
// and Reader are the field primitives they are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brawl::rooms {

inline constexpr std::size_t kHeaderBytes = 4;
inline constexpr std::uint32_t kDefaultMaxFrame = 16 * 1024;
inline constexpr int kDefaultPort = 5055;
inline constexpr std::size_t kMaxName = 64;            // room names, nicknames, versions, scene names
inline constexpr std::uint32_t kMaxRoomMembers = 128;  // the most members one room holds

enum class Kind : std::uint8_t {
  // client to service
  Hello = 1,      // text version, text nickname
  Join = 2,       // text room: joins the room, creating it when there is none
  Leave = 3,      // (none)
  LoadScene = 4,  // text scene (the master only)
  State = 5,      // blob state of this member
  Ping = 6,       // (none)
  // service to client
  Welcome = 0x81,       // u32 actor, text region
  Joined = 0x82,        // text room, u32 actor, u32 master, u32 count, count x (u32 actor, text nickname)
  JoinFailed = 0x83,    // u32 code, text message
  MemberJoined = 0x84,  // u32 actor, text nickname
  MemberLeft = 0x85,    // u32 actor, u32 master
  Scene = 0x86,         // text scene
  MemberState = 0x87,   // u32 actor, blob state
  Pong = 0x88,          // (none)
  Left = 0x89,          // (none)
  Bye = 0x8A,           // text reason: the service closes the connection after it
  Redirect = 0x8B,      // text host, u32 port, text room: the room lives on another process; join it there
};

// Join failure codes.
inline constexpr std::uint32_t kRoomFull = 1;
inline constexpr std::uint32_t kAlreadyInRoom = 2;
inline constexpr std::uint32_t kBadRoomName = 3;

class Writer {
 public:
  explicit Writer(Kind kind);
  Writer& U8(std::uint8_t v);
  Writer& U32(std::uint32_t v);
  Writer& F32(float v);
  Writer& Text(std::string_view s);  // longer than 65535 bytes is cut
  Writer& Blob(std::string_view b);
  // The whole frame: length prefix and payload.
  std::string Frame() const;

 private:
  std::string payload_;
};

// Reads the fields of one payload in order; any read past the end turns ok() false and yields zeros.
class Reader {
 public:
  explicit Reader(std::string_view payload);
  Kind kind() const { return kind_; }
  std::uint8_t U8();
  std::uint32_t U32();
  float F32();
  std::string Text();
  std::string Blob();
  bool ok() const { return ok_; }
  // True when every byte was read and nothing ran short.
  bool Done() const { return ok_ && pos_ == data_.size(); }

 private:
  bool Need(std::size_t n);
  std::string_view data_;
  std::size_t pos_ = 0;
  Kind kind_{};
  bool ok_ = true;
};

// Splits a byte stream into payloads.
class FrameBuffer {
 public:
  explicit FrameBuffer(std::uint32_t maxFrame = kDefaultMaxFrame) : maxFrame_(maxFrame) {}
  void Append(const char* data, std::size_t n) { buf_.append(data, n); }
  enum class Result { Frame, NeedMore, TooLarge, Empty };
  // Frame: `payload` holds the next one. TooLarge: a length above the bound (the stream cannot go on).
  // Empty: a zero length, which is never valid.
  Result Next(std::string& payload);
  // Bytes received and not yet taken as a frame (a frame begun and not finished, say).
  std::size_t Pending() const { return buf_.size() - pos_; }

 private:
  std::uint32_t maxFrame_;
  std::string buf_;
  std::size_t pos_ = 0;
};

std::uint32_t ReadBigEndian32(const unsigned char* p);
// The kind of a payload (its first byte); 0, no kind, for an empty one.
Kind KindOf(std::string_view payload);

// The state a member of the shared scene sends a few times a second: where its fighter is and what it does.
struct FighterState {
  std::uint32_t seq = 0;
  float time = 0;  // the sender's clock, seconds
  float x = 0, y = 0, z = 0;
  float yaw = 0;          // radians about the up axis
  std::uint8_t anim = 0;  // 0 idle, 1 walk, 2 attack
  std::string Encode() const;
  static std::optional<FighterState> Decode(std::string_view blob);
};

// The messages, one a kind. Each lists its fields once, in wire order, for the writer and the reader alike.
struct RoomMember {
  std::uint32_t actor = 0;
  std::string nickname;
  friend bool operator==(const RoomMember&, const RoomMember&) = default;
};

// BRAWL_ROOM_MESSAGE(Name, io.U32(m.actor); io.Text(m.nickname);): the message's kind and its fields in wire order
// (io.U32, io.Text, io.Blob, io.Members), read and written through the one list.
#define BRAWL_ROOM_MESSAGE(Name, ...)                                  \
  static constexpr Kind kKind = Kind::Name;                            \
  friend bool operator==(const Name&, const Name&) = default;          \
  template <class M, class IO>                                         \
  static void Fields([[maybe_unused]] M& m, [[maybe_unused]] IO& io) { \
    __VA_ARGS__                                                        \
  }

// client to service
struct Hello {
  std::string version, nickname;
  BRAWL_ROOM_MESSAGE(Hello, io.Text(m.version); io.Text(m.nickname);)
};
struct Join {
  std::string room;  // joined, or created when there is none
  BRAWL_ROOM_MESSAGE(Join, io.Text(m.room);)
};
struct Leave {
  BRAWL_ROOM_MESSAGE(Leave)
};
struct LoadScene {
  std::string scene;  // the master only
  BRAWL_ROOM_MESSAGE(LoadScene, io.Text(m.scene);)
};
struct State {
  std::string state;  // this member's (a FighterState in the shared scene)
  BRAWL_ROOM_MESSAGE(State, io.Blob(m.state);)
};
struct Ping {
  BRAWL_ROOM_MESSAGE(Ping)
};

// service to client
struct Welcome {
  std::uint32_t actor = 0;
  std::string region;
  BRAWL_ROOM_MESSAGE(Welcome, io.U32(m.actor); io.Text(m.region);)
};
struct Joined {
  std::string room;
  std::uint32_t actor = 0;  // the joiner's own
  std::uint32_t master = 0;
  std::vector<RoomMember> members;  // u32 count, then each member's actor and nickname
  BRAWL_ROOM_MESSAGE(Joined, io.Text(m.room); io.U32(m.actor); io.U32(m.master); io.Members(m.members);)
};
struct JoinFailed {
  std::uint32_t code = 0;  // kRoomFull, kAlreadyInRoom, kBadRoomName
  std::string message;
  BRAWL_ROOM_MESSAGE(JoinFailed, io.U32(m.code); io.Text(m.message);)
};
struct MemberJoined {
  std::uint32_t actor = 0;
  std::string nickname;
  BRAWL_ROOM_MESSAGE(MemberJoined, io.U32(m.actor); io.Text(m.nickname);)
};
struct MemberLeft {
  std::uint32_t actor = 0;
  std::uint32_t master = 0;  // the room's master after it
  BRAWL_ROOM_MESSAGE(MemberLeft, io.U32(m.actor); io.U32(m.master);)
};
struct Scene {
  std::string scene;
  BRAWL_ROOM_MESSAGE(Scene, io.Text(m.scene);)
};
struct MemberState {
  std::uint32_t actor = 0;
  std::string state;
  BRAWL_ROOM_MESSAGE(MemberState, io.U32(m.actor); io.Blob(m.state);)
};
struct Pong {
  BRAWL_ROOM_MESSAGE(Pong)
};
struct Left {
  BRAWL_ROOM_MESSAGE(Left)
};
struct Bye {
  std::string reason;  // the service closes the connection after it
  BRAWL_ROOM_MESSAGE(Bye, io.Text(m.reason);)
};
struct Redirect {
  std::string host;  // the room lives on another process: join it there
  std::uint32_t port = 0;
  std::string room;
  BRAWL_ROOM_MESSAGE(Redirect, io.Text(m.host); io.U32(m.port); io.Text(m.room);)
};

#undef BRAWL_ROOM_MESSAGE

using Message = std::variant<Hello, Join, Leave, LoadScene, State, Ping, Welcome, Joined, JoinFailed, MemberJoined,
                             MemberLeft, Scene, MemberState, Pong, Left, Bye, Redirect>;

namespace detail {
struct WriteFields {
  Writer& w;
  void U32(std::uint32_t v) { w.U32(v); }
  void Text(const std::string& s) { w.Text(s); }
  void Blob(const std::string& b) { w.Blob(b); }
  void Members(const std::vector<RoomMember>& members) {
    w.U32(static_cast<std::uint32_t>(members.size()));
    for (const RoomMember& m : members) w.U32(m.actor).Text(m.nickname);
  }
};
struct ReadFields {
  Reader& r;
  void U32(std::uint32_t& v) { v = r.U32(); }
  void Text(std::string& s) { s = r.Text(); }
  void Blob(std::string& b) { b = r.Blob(); }
  void Members(std::vector<RoomMember>& members) {
    const std::uint32_t count = r.U32();
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
      RoomMember m;
      m.actor = r.U32();
      m.nickname = r.Text();
      if (r.ok()) members.push_back(std::move(m));
    }
  }
};
}  // namespace detail

// The message's whole frame: length prefix and payload.
template <class M>
std::string Write(const M& message) {
  Writer w(M::kKind);
  detail::WriteFields out{w};
  M::Fields(message, out);
  return w.Frame();
}
std::string Write(const Message& message);

// The payload as an M: nothing when it is of another kind or does not read whole (ends early, bytes left over).
template <class M>
std::optional<M> Read(std::string_view payload) {
  Reader r(payload);
  if (!r.ok() || r.kind() != M::kKind) return std::nullopt;
  M message;
  detail::ReadFields in{r};
  M::Fields(message, in);
  if (!r.Done()) return std::nullopt;
  return message;
}
// The payload as the message of its kind: nothing for an unknown kind or a payload that does not read whole.
std::optional<Message> ReadMessage(std::string_view payload);

}  // namespace brawl::rooms
