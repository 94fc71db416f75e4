// Every room message written as a frame and read back from the byte stream as the client and the service read it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/room_frames.h"

namespace brawl::rooms {
namespace {

TEST(RoomFramesTest, EveryMessageReadsBackFromItsFrame) {
  // Besides plain values the list holds the awkward ones: messages with no fields, a room with no
  // members, and a state blob with a zero byte and 0xff, which must not be cut short as a C string
  // would be.
  const std::vector<Message> messages = {
      Hello{"1.0", "Budi"},
      Join{"arena"},
      Leave{},
      LoadScene{"SharedPlayground"},
      State{FighterState{3, 1.5f, 1, 0, -2, 0.25f, 1}.Encode()},
      Ping{},
      Welcome{7, "local"},
      Joined{"arena", 7, 3, {{3, "Sari"}, {7, "Budi"}}},
      Joined{"empty", 1, 1, {}},
      JoinFailed{kRoomFull, "room is full"},
      MemberJoined{9, "Pemain 9"},
      MemberLeft{3, 7},
      Scene{"SharedPlayground"},
      MemberState{3, std::string("\0\xff", 2)},
      Pong{},
      Left{},
      Bye{"idle for 30000 ms"},
      Redirect{"10.0.0.2", 5056, "arena"},
  };
  // All 18 frames are appended as one block, so the buffer has to find each boundary from the
  // length in front and hand out one payload per call, in order.
  std::string stream;
  for (const Message& m : messages) stream += Write(m);
  FrameBuffer in;
  in.Append(stream.data(), stream.size());
  std::string payload;
  for (const Message& m : messages) {
    ASSERT_EQ(in.Next(payload), FrameBuffer::Result::Frame);
    EXPECT_EQ(ReadMessage(payload), m) << "kind " << int(KindOf(payload));
  }
  // Once the last frame is taken no byte may remain; a leftover would shift the start of whatever
  // arrives next.
  EXPECT_EQ(in.Next(payload), FrameBuffer::Result::NeedMore);
  EXPECT_EQ(in.Pending(), 0u);
}

TEST(RoomFramesTest, TheBytesAreTheWiresOwn) {
  // The length is big-endian and leaves out its own four bytes: kind 1, id 4, text length 2 and
  // text 2 make 9, and 13 with the header. The size is passed because the literal holds zero
  // bytes, and "eu" stands apart because its e would be read as part of the hex escape.
  EXPECT_EQ(Write(Welcome{7, "eu"}), std::string("\0\0\0\x09\x81\0\0\0\x07\0\x02"
                                                 "eu",
                                                 13));
  // Here 0x17 is 23: kind 1, room 2 + 1, three numbers of 4 bytes, then one member with a 4-byte
  // id and a name of 2 + 1.
  EXPECT_EQ(Write(Joined{"r", 2, 1, {{1, "a"}}}),
            std::string("\0\0\0\x17\x82\0\x01r\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x01"
                        "a",
                        27));
  EXPECT_EQ(Write(Ping{}), Writer(Kind::Ping).Frame());
  EXPECT_EQ(Write(State{"xy"}), Writer(Kind::State).Blob("xy").Frame());
}

TEST(RoomFramesTest, APayloadThatDoesNotReadWholeIsNoMessage) {
  // The readers take a payload, so the length header is cut off first.
  const std::string welcome = Write(Welcome{7, "eu"}).substr(kHeaderBytes);
  // A read succeeds when the kind matches and the fields use up the payload exactly; the cases
  // below each break one of these conditions.
  EXPECT_TRUE(Read<Welcome>(welcome));
  EXPECT_FALSE(Read<Welcome>(welcome + "x")) << "a byte left over";
  EXPECT_FALSE(Read<Welcome>(welcome.substr(0, welcome.size() - 1))) << "ends early";
  EXPECT_FALSE(Read<Hello>(welcome)) << "another kind";
  EXPECT_FALSE(ReadMessage(std::string("\x7f", 1))) << "an unknown kind";
  EXPECT_FALSE(ReadMessage(""));
  // A member count the payload does not hold.
  EXPECT_FALSE(ReadMessage(Writer(Kind::Joined).Text("r").U32(1).U32(1).U32(1000000).Frame().substr(kHeaderBytes)));
}

}  // namespace
}  // namespace brawl::rooms
