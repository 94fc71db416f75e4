// The room service's frames, as a byte stream from either side: split into payloads however the bytes arrive,
// each read as its kind's message by the reader the service and the client use. A payload that reads whole is
// written back byte for byte by the wire's writer; a fighter state that decodes encodes to the same blob.
#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_check.h"
#include "protocol/room_frames.h"

namespace {

using namespace brawl::rooms;

// Reads one payload as the message of its kind and writes what it read; empty when it does not read whole. A
// fighter state inside a state that decodes encodes to the same blob.
std::string ReadAndWrite(const std::string& payload) {
  const std::optional<Message> m = ReadMessage(payload);
  if (!m) return {};
  const std::string* blob = nullptr;
  if (auto* st = std::get_if<State>(&*m)) blob = &st->state;
  if (auto* st = std::get_if<MemberState>(&*m)) blob = &st->state;
  if (blob)
    if (auto fighter = FighterState::Decode(*blob))
      FUZZ_CHECK(fighter->Encode() == *blob, "a fighter state encodes otherwise");
  return Write(*m);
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
