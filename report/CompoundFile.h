#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace vl {

// Writes an OLE2 compound file (version 3, 512-byte sectors) that holds one stream, as it is
// produced: the stream's sectors go straight to the file, the directory and the allocation
// tables after them, the header last. A stream under 4096 bytes is kept in memory and stored in
// the mini stream, as readers expect.
class CompoundFileWriter {
 public:
  // `file` is open for writing at the start of a seekable file; it stays the caller's.
  CompoundFileWriter(std::FILE* file, std::u16string streamName);
  CompoundFileWriter(const CompoundFileWriter&) = delete;
  CompoundFileWriter& operator=(const CompoundFileWriter&) = delete;

  bool Write(std::span<const std::uint8_t> bytes);
  // Writes what follows the stream and the header; false when the file refused a write.
  bool Finish();

 private:
  bool Put(std::span<const std::uint8_t> bytes);
  bool PadToSector();

  std::FILE* file_;
  std::u16string name_;
  std::vector<std::uint8_t> small_;  // the stream until it reaches the mini stream's limit
  std::uint64_t size_ = 0;           // bytes of the stream
  std::uint64_t written_ = 0;        // bytes after the header
  bool ok_ = true;
};

}  // namespace vl
