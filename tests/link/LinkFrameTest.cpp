/*
 * Checks the frame layer: frames from BuildFrame are fed back through FrameParser one byte at a
 * time, and the receive queue and transmit ring are filled to their limits. As FrameOfLength lays
 * a frame out, it is a start byte, a length byte counting the whole frame, three address bytes, a
 * command, data and a checksum, the complement of the sum of the bytes before it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "LinkFrame.h"

namespace vl {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Build(std::uint32_t address, Bytes payload) {
  std::array<std::uint8_t, MaxFrameLength> out{};
  const std::size_t n = BuildFrame(address, payload, out);
  return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

// The parts one after the other.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts)
    for (std::uint8_t b : part) joined.push_back(b);
  return joined;
}

// Feeds bytes to a parser and collects the good frames.
std::vector<LinkFrame> Parse(const Bytes& bytes, FrameParser& parser) {
  std::vector<LinkFrame> frames;
  for (std::uint8_t b : bytes)
    if (parser.ParseByte(b)) frames.push_back(parser.Frame());
  return frames;
}

std::vector<LinkFrame> Parse(const Bytes& bytes) {
  FrameParser parser;
  return Parse(bytes, parser);
}

// A frame of `length` bytes (7..38 are legal) with a correct checksum, command 0x40.
Bytes FrameOfLength(std::uint8_t length) {
  Bytes f = {StartByte, length, 0, 0, 7, 0x40};
  // Pads with each byte's own index until one byte short of length, so the checksum makes exactly
  // length bytes; for length 7 no padding is added.
  while (f.size() < static_cast<std::size_t>(length) - 1)
    f.push_back(static_cast<std::uint8_t>(f.size()));
  std::uint8_t sum = 0;
  for (std::uint8_t b : f) sum = static_cast<std::uint8_t>(sum + b);
  f.push_back(static_cast<std::uint8_t>(~sum));
  return f;
}

TEST(LinkFrame, BuildsTheLeaveCommand) {
  // Checksum: 0x01 + 0x08 + 0x28 = 0x31, and ~0x31 = 0xCE.
  EXPECT_EQ(Build(0, {0x28, 0x00}), (Bytes{0x01, 0x08, 0x00, 0x00, 0x00, 0x28, 0x00, 0xCE}));
}

TEST(LinkFrame, SendsOnlyTheLow24AddressBits) {
  const Bytes f = Build(0xFFA1B2C3, {0x09});
  // Bytes 2 to 4 carry the address high byte first; the top byte 0xFF is not sent.
  EXPECT_EQ(Bytes(f.begin() + 2, f.begin() + 5), (Bytes{0xA1, 0xB2, 0xC3}));
  ASSERT_EQ(Parse(f).size(), 1u);
  EXPECT_EQ(Parse(f)[0].Address, 0xA1B2C3u);
}

TEST(LinkFrame, ParsesAUnitReport) {
  const auto frames = Parse({0x01, 0x0B, 0x00, 0xA1, 0xB2, 0x29, 0x00, 0xC8, 0x66, 0x70, 0xD9});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Address, 0x00A1B2u);
  EXPECT_EQ(frames[0].Command, 0x29u);
  ASSERT_EQ(frames[0].DataLength, 4);
  EXPECT_EQ(Bytes(frames[0].Data.begin(), frames[0].Data.begin() + 4),
            (Bytes{0x00, 0xC8, 0x66, 0x70}));
}

TEST(LinkFrame, AcceptsLengths7To38Only) {
  const struct {
    std::uint8_t Length;
    bool Accepted;
  } cases[] = {{6, false}, {7, true}, {38, true}, {39, false}};
  for (const auto& c : cases) {
    // The length-6 frame is written by hand with a correct checksum (1 + 6 + 7 + 0x40 = 0x4E,
    // complement 0xB1), so only its length byte can be what the parser rejects.
    Bytes bytes = c.Length < 7 ? Bytes{0x01, 0x06, 0, 0, 7, 0x40, 0xB1} : FrameOfLength(c.Length);
    const auto frames = Parse(bytes);
    EXPECT_EQ(frames.size(), c.Accepted ? 1u : 0u) << "length " << int(c.Length);
    if (c.Accepted && !frames.empty()) {
      EXPECT_EQ(frames[0].DataLength, c.Length - 7) << "length " << int(c.Length);
    }
  }
}

TEST(LinkFrame, RoundTripsEveryPayloadLength) {
  for (std::uint8_t n = 1; n <= MaxPayload; ++n) {
    Bytes payload;
    for (std::uint8_t i = 0; i < n; ++i) payload.push_back(static_cast<std::uint8_t>(0xF0 + i));
    const auto frames = Parse(Build(0x123456, payload));
    ASSERT_EQ(frames.size(), 1u) << "payload " << int(n);
    EXPECT_EQ(frames[0].Command, payload[0]);
    EXPECT_EQ(frames[0].DataLength, n - 1);
    EXPECT_TRUE(std::equal(payload.begin() + 1, payload.end(), frames[0].Data.begin()));
  }
}

TEST(LinkFrame, SkipsNoiseAndDropsBadChecksums) {
  const Bytes good = Build(0, {0x02});
  Bytes bad = Build(0, {0x05, 1, 2});
  // Flipping the checksum's low bit makes it disagree with the sum, so this frame is dropped after
  // the noise is skipped.
  bad.back() ^= 0x01;
  const auto frames = Parse(Join({{0x00, 0xFF, 0x55}, bad, good}));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Command, 0x02u);
}

TEST(LinkFrame, AStrayStartByteSwallowsAFrameThatStartsInsideItsAttempt) {
  // 01 0A starts a 10-byte attempt that consumes the first real frame's start; the checksum
  // fails, the hunt resumes after the attempt and finds only the second frame.
  const Bytes first = Build(0, {0x27});
  const Bytes second = Build(0, {0x48});
  // The stray three bytes plus first's seven make exactly the ten the attempt claims, so the hunt
  // resumes on second's start byte.
  const auto frames = Parse(Join({{0x01, 0x0A, 0x00}, first, second}));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Command, 0x48u);
}

TEST(LinkFrame, ALengthByteOutsideTheRangeIsNotTakenAsAStart) {
  const Bytes frame = Build(0, {0x02});
  // 01 01: the length 1 is dropped; the frame's own start byte was that length byte.
  EXPECT_TRUE(Parse(Join({{0x01}, frame})).empty());
}

TEST(LinkFrame, APartialFrameIsCompletedAcrossCalls) {
  FrameParser parser;
  const Bytes f = Build(0x10, {0x29, 0, 1, 2, 3});
  // Four bytes are the start, length and first two address bytes, so the parser stops inside the
  // address.
  EXPECT_TRUE(Parse(Bytes(f.begin(), f.begin() + 4), parser).empty());
  EXPECT_EQ(parser.ParserState(), FrameParser::ReadAddress);
  EXPECT_EQ(Parse(Bytes(f.begin() + 4, f.end()), parser).size(), 1u);
  EXPECT_EQ(parser.ParserState(), FrameParser::WaitStart);
}

TEST(RxQueue, HoldsAtMost31Frames) {
  RxQueue q;
  LinkFrame f;
  for (std::uint32_t i = 0; i < 31; ++i) {
    f.Command = i;
    EXPECT_TRUE(q.Push(f));
  }
  f.Command = 99;
  // The 32nd push is refused and does not displace the held frames, which come out in push order.
  EXPECT_FALSE(q.Push(f));
  for (std::uint32_t i = 0; i < 31; ++i) {
    ASSERT_TRUE(q.Pop(f));
    EXPECT_EQ(f.Command, i);
  }
  EXPECT_FALSE(q.Pop(f));
}

TEST(TxRing, RefusesAFrameThatWouldFillTheRing) {
  TxRing ring;
  const Bytes frame = Build(0, {0x47, 1, 2, 3});
  ASSERT_EQ(frame.size(), 10u);
  Bytes filler(38, 0xAA);
  while (ring.Held() + 38 <= 1014) ASSERT_TRUE(ring.Append(filler));
  ASSERT_TRUE(ring.Append(Bytes(1014 - ring.Held(), 0xBB)));
  ASSERT_EQ(ring.Held(), 1014);
  // 1014 + 10 would be 1024, so a frame is accepted only while held plus its size stays below
  // 1024.
  EXPECT_FALSE(ring.Append(frame));
  EXPECT_EQ(ring.Held(), 1014);
  ring.Advance(1);
  EXPECT_TRUE(ring.Append(frame));  // 1013 + 10 = 1023
  EXPECT_EQ(ring.Held(), 1023);
}

TEST(TxRing, AFrameAtTail1020LeavesAs4ThenSixBytes) {
  TxRing ring;
  const Bytes frame = Build(0, {0x47, 1, 2, 3});
  for (int i = 0; i < 102; ++i) {  // move both indices to 1020
    ASSERT_TRUE(ring.Append(frame));
    ring.Advance(10);
  }
  ASSERT_EQ(ring.Tail(), 1020);
  ASSERT_TRUE(ring.Append(frame));
  // Only four bytes lie before the buffer's end, so Chunk returns the contiguous part and the
  // other six follow from the buffer's start.
  auto chunk = ring.Chunk();
  EXPECT_EQ(Bytes(chunk.begin(), chunk.end()), Bytes(frame.begin(), frame.begin() + 4));
  ring.Advance(4);
  chunk = ring.Chunk();
  EXPECT_EQ(Bytes(chunk.begin(), chunk.end()), Bytes(frame.begin() + 4, frame.end()));
  ring.Advance(6);
  EXPECT_TRUE(ring.Empty());
}

}  // namespace
}  // namespace vl
