// The room service's frames, as a byte stream from either side: split into payloads however the bytes arrive,
// each read with its kind's fields as the service and the client read them. A payload that reads whole is
// written back byte for byte by the wire's writer; a fighter state that decodes encodes to the same blob.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/rooms/room_wire.h"

namespace {

using namespace brawl::rooms;

// Reads one payload by its kind and writes what it read; empty when it does not read whole.
std::string ReadAndWrite(const std::string& payload) {
  Reader r(payload);
  if (!r.ok()) return {};
  Writer w(r.kind());
  switch (r.kind()) {
    case Kind::Hello:
      w.Text(r.Text()).Text(r.Text());
      break;
    case Kind::Join:
    case Kind::LoadScene:
    case Kind::Scene:
    case Kind::Bye:
      w.Text(r.Text());
      break;
    case Kind::State: {
      const std::string blob = r.Blob();
      if (auto st = FighterState::Decode(blob)) FUZZ_CHECK(st->Encode() == blob, "a fighter state encodes otherwise");
      w.Blob(blob);
      break;
    }
    case Kind::Leave:
    case Kind::Ping:
    case Kind::Pong:
    case Kind::Left:
      break;
    case Kind::Welcome:
      w.U32(r.U32()).Text(r.Text());
      break;
    case Kind::Joined: {
      w.Text(r.Text()).U32(r.U32()).U32(r.U32());
      const std::uint32_t count = r.U32();
      w.U32(count);
      for (std::uint32_t i = 0; i < count && r.ok(); ++i) w.U32(r.U32()).Text(r.Text());
      break;
    }
    case Kind::JoinFailed:
    case Kind::MemberJoined:
      w.U32(r.U32()).Text(r.Text());
      break;
    case Kind::MemberLeft:
      w.U32(r.U32()).U32(r.U32());
      break;
    case Kind::MemberState: {
      w.U32(r.U32());
      const std::string blob = r.Blob();
      if (auto st = FighterState::Decode(blob)) FUZZ_CHECK(st->Encode() == blob, "a fighter state encodes otherwise");
      w.Blob(blob);
      break;
    }
    case Kind::Redirect:
      w.Text(r.Text()).U32(r.U32()).Text(r.Text());
      break;
    default:
      return {};
  }
  if (!r.Done()) return {};
  return w.Frame();
}

// Every payload of the stream, handed over in pieces of `step` bytes (0: all at once).
std::vector<std::string> Split(std::string_view stream, std::size_t step, FrameBuffer::Result& end) {
  FrameBuffer in;
  std::vector<std::string> payloads;
  std::size_t at = 0;
  end = FrameBuffer::Result::NeedMore;
  do {
    const std::size_t n = step == 0 ? stream.size() : std::min(step, stream.size() - at);
    in.Append(stream.data() + at, n);
    at += n;
    std::string payload;
    while ((end = in.Next(payload)) == FrameBuffer::Result::Frame) payloads.push_back(payload);
    if (end != FrameBuffer::Result::NeedMore) break;
  } while (at < stream.size());
  return payloads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  FrameBuffer::Result whole, pieces;
  const std::vector<std::string> payloads = Split(stream, 0, whole);
  // However the bytes arrive (here 1 to 16 at a time), the same payloads and the same end.
  const std::size_t step = size == 0 ? 1 : 1 + data[0] % 16;
  FUZZ_CHECK(Split(stream, step, pieces) == payloads && pieces == whole, "the payloads depend on how bytes arrive");
  std::size_t bytes = 0;
  for (const std::string& p : payloads) {
    FUZZ_CHECK(!p.empty() && p.size() <= kDefaultMaxFrame, "a payload outside the frame bound");
    bytes += kHeaderBytes + p.size();
    const std::string again = ReadAndWrite(p);
    if (!again.empty()) FUZZ_CHECK(again.substr(kHeaderBytes) == p, "a payload that reads whole is written otherwise");
  }
  FUZZ_CHECK(bytes <= size, "more payload bytes than the stream had");
  return 0;
}
