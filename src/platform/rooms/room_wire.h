// The room service's wire form, shared by the game's room client and brawl-server's room service.
//
// A frame is a 4-byte big-endian payload length followed by the payload. The payload's first byte is the
// message kind; its fields follow in order: u8, u32 (big-endian), f32 (IEEE bits as u32), text (u16 length
// + UTF-8 bytes) and blob (u32 length + bytes). A payload that ends early or has bytes left over is malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

}  // namespace brawl::rooms
