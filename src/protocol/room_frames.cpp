/*
 * Builds and takes apart the room service's frames. Outgoing, a Writer collects the payload and
 * Frame puts its length in front. Incoming, FrameBuffer cuts the byte stream into payloads, and
 * ReadMessage tries the message types until one has the payload's kind. Reader remembers the first
 * short read, so the fields can be read in a row and checked once at the end.
 */
#include "protocol/room_frames.h"

#include <cstring>
#include <utility>

namespace brawl::rooms {

std::uint32_t ReadBigEndian32(const unsigned char* p) {
  // Each byte is widened before its shift, so a first byte of 0x80 or more never shifts into an
  // int's sign. Bytes 0, 0, 1, 2 give 258.
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

Kind KindOf(std::string_view payload) {
  return payload.empty() ? Kind{} : static_cast<Kind>(static_cast<unsigned char>(payload[0]));
}

namespace {
void PutU32(std::string& s, std::uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  s.append(b, 4);
}
}  // namespace

Writer::Writer(Kind kind) { payload_.push_back(static_cast<char>(kind)); }
Writer& Writer::U8(std::uint8_t v) {
  payload_.push_back(static_cast<char>(v));
  return *this;
}
Writer& Writer::U32(std::uint32_t v) {
  PutU32(payload_, v);
  return *this;
}
Writer& Writer::F32(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return U32(bits);
}
Writer& Writer::Text(std::string_view s) {
  // The length prefix is two bytes, so the text is cut first to keep the prefix and the bytes in
  // agreement.
  if (s.size() > 0xFFFF) s = s.substr(0, 0xFFFF);
  payload_.push_back(static_cast<char>(s.size() >> 8));
  payload_.push_back(static_cast<char>(s.size()));
  payload_.append(s);
  return *this;
}
Writer& Writer::Blob(std::string_view b) {
  PutU32(payload_, static_cast<std::uint32_t>(b.size()));
  payload_.append(b);
  return *this;
}
std::string Writer::Frame() const {
  std::string out;
  out.reserve(kHeaderBytes + payload_.size());
  PutU32(out, static_cast<std::uint32_t>(payload_.size()));
  out += payload_;
  return out;
}

Reader::Reader(std::string_view payload) : data_(payload) {
  if (data_.empty()) {
    ok_ = false;
  } else {
    kind_ = static_cast<Kind>(static_cast<unsigned char>(data_[0]));
    pos_ = 1;
  }
}
// Subtracts instead of adding n to pos_, which could overflow; pos_ never passes the end. Once ok_
// is false it stays false, and later reads do not move.
bool Reader::Need(std::size_t n) {
  if (!ok_ || data_.size() - pos_ < n) ok_ = false;
  return ok_;
}
std::uint8_t Reader::U8() {
  if (!Need(1)) return 0;
  return static_cast<unsigned char>(data_[pos_++]);
}
std::uint32_t Reader::U32() {
  if (!Need(4)) return 0;
  const auto v = ReadBigEndian32(reinterpret_cast<const unsigned char*>(data_.data() + pos_));
  pos_ += 4;
  return v;
}
float Reader::F32() {
  const std::uint32_t bits = U32();
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}
std::string Reader::Text() {
  if (!Need(2)) return {};
  const std::size_t n =
      (std::size_t(static_cast<unsigned char>(data_[pos_])) << 8) | static_cast<unsigned char>(data_[pos_ + 1]);
  pos_ += 2;
  if (!Need(n)) return {};
  std::string s(data_.substr(pos_, n));
  pos_ += n;
  return s;
}
std::string Reader::Blob() {
  const std::uint32_t n = U32();
  // The claimed length is checked before anything is copied. If the length itself ran short, n is
  // 0 but Need still fails.
  if (!Need(n)) return {};
  std::string s(data_.substr(pos_, n));
  pos_ += n;
  return s;
}

// Takes at most one frame per call, so call it until it stops returning Frame. The other results
// consume nothing and leave `payload` alone.
FrameBuffer::Result FrameBuffer::Next(std::string& payload) {
  if (buf_.size() - pos_ < kHeaderBytes) return Result::NeedMore;
  const std::uint32_t n = ReadBigEndian32(reinterpret_cast<const unsigned char*>(buf_.data() + pos_));
  if (n == 0) return Result::Empty;
  // Judged from the header alone, before waiting for a body that would have to be buffered.
  if (n > maxFrame_) return Result::TooLarge;
  if (buf_.size() - pos_ - kHeaderBytes < n) return Result::NeedMore;
  payload.assign(buf_, pos_ + kHeaderBytes, n);
  pos_ += kHeaderBytes + n;
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > 4096) {
    // Taken bytes are dropped only past 4096, so a run of small frames does not shift the rest of
    // the buffer each time.
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  return Result::Frame;
}

std::string FighterState::Encode() const {
  std::string s;
  PutU32(s, seq);
  for (float f : {time, x, y, z, yaw}) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(s, bits);
  }
  s.push_back(static_cast<char>(anim));
  return s;
}

std::optional<FighterState> FighterState::Decode(std::string_view blob) {
  // Six 4-byte values and the anim byte: 6 * 4 + 1 = 25. The offsets below follow the order Encode
  // writes.
  if (blob.size() != 25) return std::nullopt;
  auto u32 = [&](std::size_t at) { return ReadBigEndian32(reinterpret_cast<const unsigned char*>(blob.data() + at)); };
  auto f32 = [&](std::size_t at) {
    const std::uint32_t bits = u32(at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  };
  FighterState st;
  st.seq = u32(0);
  st.time = f32(4);
  st.x = f32(8);
  st.y = f32(12);
  st.z = f32(16);
  st.yaw = f32(20);
  st.anim = static_cast<std::uint8_t>(blob[24]);
  for (float f : {st.time, st.x, st.y, st.z, st.yaw})
    if (!(f == f) || f > 1e9f || f < -1e9f) return std::nullopt;  // NaN or absurd
  if (st.anim > 2) return std::nullopt;
  return st;
}

std::string Write(const Message& message) {
  // For a concrete message type the template Write is the better match, so this does not call
  // itself.
  return std::visit([](const auto& m) { return Write(m); }, message);
}

namespace {
// True means the kind matched, even when the payload did not read whole; `out` then stays empty
// and the search ends.
template <class M>
bool ReadOne(std::string_view payload, Kind kind, std::optional<Message>& out) {
  if (M::kKind != kind) return false;
  if (auto m = Read<M>(payload)) out = std::move(*m);
  return true;
}
// The fold stops at the first matching kind. A message type must be listed in Message to be found
// here.
template <std::size_t... I>
std::optional<Message> ReadAs(std::string_view payload, Kind kind, std::index_sequence<I...>) {
  std::optional<Message> out;
  (void)(ReadOne<std::variant_alternative_t<I, Message>>(payload, kind, out) || ...);
  return out;
}
}  // namespace

std::optional<Message> ReadMessage(std::string_view payload) {
  return ReadAs(payload, KindOf(payload), std::make_index_sequence<std::variant_size_v<Message>>{});
}

}  // namespace brawl::rooms
