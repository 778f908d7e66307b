#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vl {

// Frame on the wire, both directions: 01, length (payload + 6), address 23..16, 15..8, 7..0,
// command, 0..31 data bytes, checksum (one's complement of the 8-bit sum of all bytes before it).
constexpr std::uint8_t StartByte = 0x01;
constexpr std::size_t MinFrameLength = 7;
constexpr std::size_t MaxFrameLength = 38;
constexpr std::size_t MaxPayload = MaxFrameLength - 6;
// TakeFrame's "whatever command arrived".
constexpr std::uint32_t AnyCommand = 0x58;

struct LinkFrame {
  std::uint32_t Address = 0;    // 24-bit unit address; 0 is the CU
  std::uint32_t Command = 0;    // the first payload byte
  std::uint8_t DataLength = 0;  // payload length - 1
  std::array<std::uint8_t, MaxPayload - 1> Data{};
};

// Writes the frame for the low 24 bits of `address` and `payload` (1..32 bytes) into `out`;
// returns its length, payload.size() + 6.
std::size_t BuildFrame(std::uint32_t address, std::span<const std::uint8_t> payload,
                       std::span<std::uint8_t, MaxFrameLength> out);

// Byte-by-byte receive parser. A frame whose length byte is outside 7..38 or whose checksum is
// wrong is dropped without report, and the hunt for the next start byte begins after the bytes
// the failed attempt consumed.
class FrameParser {
 public:
  enum State : std::uint8_t {
    WaitStart = 1,
    WaitLength = 2,
    ReadAddress = 3,
    ReadPayload = 4,
    ReadChecksum = 5
  };

  // Advances by one received byte; true when that byte completed a good frame, which Frame()
  // then holds until the next call.
  bool ParseByte(std::uint8_t byte);
  const LinkFrame& Frame() const { return frame_; }
  State ParserState() const { return state_; }
  // Frames dropped so far for an impossible length or a wrong checksum: a damaged frame.
  std::uint32_t Rejected() const { return rejected_; }
  // Forgets a frame begun so far and hunts for the next start byte.
  void Reset() { state_ = WaitStart; }

 private:
  State state_ = WaitStart;
  std::uint8_t sum_ = 0;
  std::uint8_t remaining_ = 0;
  std::uint32_t address_ = 0;
  std::uint8_t addressIndex_ = 0;
  std::array<std::uint8_t, MaxPayload> payload_{};
  std::uint8_t fill_ = 0;
  std::uint32_t rejected_ = 0;
  LinkFrame frame_;
};

// Received frames, oldest first: a ring of 32 slots that holds at most 31.
class RxQueue {
 public:
  static constexpr std::uint16_t Slots = 32;

  // False, and the queued frames kept, when the queue is full.
  bool Push(const LinkFrame& frame);
  // False when empty; otherwise moves the oldest frame into `frame`.
  bool Pop(LinkFrame& frame);
  void Clear() { RxQueueHead = RxQueueTail = 0; }
  bool Empty() const { return RxQueueHead == RxQueueTail; }

 private:
  std::array<LinkFrame, Slots> slots_{};
  std::uint16_t RxQueueHead = 0;
  std::uint16_t RxQueueTail = 0;
};

// The 1024-byte transmit ring; it never holds more than 1023 bytes.
class TxRing {
 public:
  static constexpr std::uint16_t Size = 1024;

  std::uint16_t Held() const {
    return TxTail <= TxHead ? static_cast<std::uint16_t>(TxHead - TxTail)
                            : static_cast<std::uint16_t>(Size - (TxTail - TxHead));
  }
  bool Empty() const { return TxHead == TxTail; }
  // Appends `bytes`, wrapping at the end; false and nothing appended when the ring would reach
  // 1024 bytes.
  bool Append(std::span<const std::uint8_t> bytes);
  // The bytes from TxTail that can leave in one write: all held, but not past the ring's end.
  std::span<const std::uint8_t> Chunk() const;
  // Marks `count` bytes from TxTail as written.
  void Advance(std::uint16_t count) {
    TxTail = static_cast<std::uint16_t>((TxTail + count) % Size);
  }
  std::uint16_t Tail() const { return TxTail; }

 private:
  std::array<std::uint8_t, Size> ring_{};
  std::uint16_t TxHead = 0;
  std::uint16_t TxTail = 0;
};

}  // namespace vl
