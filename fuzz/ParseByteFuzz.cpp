// Feeds arbitrary bytes to the receive parser and the queue. Every frame the parser accepts
// must re-encode to exactly the bytes it was parsed from, and the queue must keep its order.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "LinkFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vl::FrameParser parser;
  vl::RxQueue queue;
  std::uint32_t pushed = 0;
  std::uint32_t popped = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (!parser.ParseByte(data[i])) continue;
    const vl::LinkFrame& f = parser.Frame();
    const std::size_t length = f.DataLength + 7u;
    if (length > i + 1) std::abort();
    std::uint8_t payload[vl::MaxPayload];
    payload[0] = static_cast<std::uint8_t>(f.Command);
    std::memcpy(payload + 1, f.Data.data(), f.DataLength);
    std::uint8_t out[vl::MaxFrameLength];
    const std::size_t n = vl::BuildFrame(f.Address, std::span(payload, f.DataLength + 1u),
                                         std::span<std::uint8_t, vl::MaxFrameLength>(out));
    if (n != length || std::memcmp(out, data + i + 1 - length, n) != 0) std::abort();

    vl::LinkFrame tagged = f;
    tagged.Address = pushed;
    if (queue.Push(tagged)) ++pushed;
    if (data[i] & 1) {  // take some frames back out, in order
      vl::LinkFrame taken;
      if (!queue.Pop(taken) || taken.Address != popped++) std::abort();
    }
  }
  return 0;
}
