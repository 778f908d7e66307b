/*
 * Encodes and decodes the link's frames and buffers them. BuildFrame writes a frame with its
 * checksum, FrameParser rebuilds one as a byte-by-byte state machine, RxQueue holds parsed frames
 * oldest first, and TxRing holds outgoing bytes until a write takes them. Queue and ring each keep
 * one slot free, so equal head and tail means empty.
 */
#include "LinkFrame.h"

#include <algorithm>

namespace vl {

std::size_t BuildFrame(std::uint32_t address, std::span<const std::uint8_t> payload,
                       std::span<std::uint8_t, MaxFrameLength> out) {
  // The length counts start, length, three address bytes, payload and checksum, so a 3-byte
  // payload gives 9.
  const std::size_t length = payload.size() + 6;
  out[0] = StartByte;
  out[1] = static_cast<std::uint8_t>(length);
  out[2] = static_cast<std::uint8_t>(address >> 16);
  out[3] = static_cast<std::uint8_t>(address >> 8);
  out[4] = static_cast<std::uint8_t>(address);
  std::copy(payload.begin(), payload.end(), out.begin() + 5);
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < length - 1; ++i) sum = static_cast<std::uint8_t>(sum + out[i]);
  out[length - 1] = static_cast<std::uint8_t>(~sum);
  return length;
}

bool FrameParser::ParseByte(std::uint8_t byte) {
  switch (state_) {
    case WaitStart:
      if (byte == StartByte) {
        // The sum starts at the start byte's value, 0x01, so the check covers that byte as
        // BuildFrame's does.
        sum_ = 1;
        state_ = WaitLength;
      }
      return false;
    case WaitLength:
      sum_ = static_cast<std::uint8_t>(sum_ + byte);
      remaining_ = byte;
      if (byte < MinFrameLength || byte > MaxFrameLength) {
        state_ = WaitStart;
        ++rejected_;
        return false;
      }
      address_ = 0;
      addressIndex_ = 1;
      state_ = ReadAddress;
      return false;
    case ReadAddress:
      sum_ = static_cast<std::uint8_t>(sum_ + byte);
      address_ = (address_ << 8) | byte;
      if (addressIndex_++ == 3) {
        fill_ = 0;
        // This leaves the payload length, the length byte minus six framing bytes; the range check
        // above keeps it at least 1.
        remaining_ = static_cast<std::uint8_t>(remaining_ - 6);
        state_ = ReadPayload;
      }
      return false;
    case ReadPayload:
      sum_ = static_cast<std::uint8_t>(sum_ + byte);
      payload_[fill_++] = byte;
      if (--remaining_ == 0) state_ = ReadChecksum;
      return false;
    case ReadChecksum:
      state_ = WaitStart;
      // A good frame's bytes, checksum included, sum to 0xFF, so adding 1 wraps to 0.
      if (static_cast<std::uint8_t>(sum_ + byte + 1) != 0) {
        ++rejected_;
        return false;
      }
      frame_.Address = address_;
      frame_.Command = payload_[0];
      frame_.DataLength = static_cast<std::uint8_t>(fill_ - 1);
      std::copy(payload_.begin() + 1, payload_.begin() + fill_, frame_.Data.begin());
      return true;
  }
  return false;
}

bool RxQueue::Push(const LinkFrame& frame) {
  const auto next = static_cast<std::uint16_t>((RxQueueHead + 1) % Slots);
  // One slot stays free: with head 31 and tail 0, next is 0 and the push fails, so at most 31
  // frames fit.
  if (next == RxQueueTail) return false;
  slots_[RxQueueHead] = frame;
  RxQueueHead = next;
  return true;
}

bool RxQueue::Pop(LinkFrame& frame) {
  if (Empty()) return false;
  const LinkFrame& oldest = slots_[RxQueueTail];
  frame.Address = oldest.Address;
  frame.Command = oldest.Command;
  frame.DataLength = oldest.DataLength;
  std::copy_n(oldest.Data.begin(), oldest.DataLength, frame.Data.begin());
  RxQueueTail = static_cast<std::uint16_t>((RxQueueTail + 1) % Slots);
  return true;
}

bool TxRing::Append(std::span<const std::uint8_t> bytes) {
  // Using >= keeps one byte free, so TxHead == TxTail still means empty.
  if (Held() + bytes.size() >= Size) return false;
  const std::size_t first = std::min<std::size_t>(bytes.size(), Size - TxHead);
  std::copy_n(bytes.begin(), first, ring_.begin() + TxHead);
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end(), ring_.begin());
  TxHead = static_cast<std::uint16_t>((TxHead + bytes.size()) % Size);
  return true;
}

std::span<const std::uint8_t> TxRing::Chunk() const {
  // The chunk stops at the array's end; bytes that wrapped to the start come in the next Chunk()
  // after Advance().
  const std::uint16_t count = std::min<std::uint16_t>(Held(), Size - TxTail);
  return {ring_.data() + TxTail, count};
}

}  // namespace vl
