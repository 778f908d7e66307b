/*
 * Writes a compound file holding one stream in a single forward pass, plus one seek back to the
 * header. Write keeps the stream in small_ until it reaches the mini-stream cutoff, and from then
 * on sends it through Put straight to the file. Finish then works out where every remaining sector
 * will land before writing any of them. Last, it fills the zeroed header placeholder at offset 0.
 * Sector numbers count from the first byte after the header, which is why written_ leaves the
 * header out. Finish must come after the last Write.
 */
#include "CompoundFile.h"

#include <algorithm>
#include <array>

namespace vl {

namespace {

constexpr std::uint32_t SectorSize = 512;
constexpr std::uint32_t MiniSectorSize = 64;
constexpr std::uint32_t MiniStreamCutoff = 4096;
constexpr std::uint32_t EntriesPerSector = SectorSize / 4;
constexpr std::uint32_t HeaderDifatEntries = 109;
constexpr std::uint32_t FreeSector = 0xFFFFFFFF;
constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t FatSector = 0xFFFFFFFD;
constexpr std::uint32_t DifatSector = 0xFFFFFFFC;
constexpr std::uint32_t NoStream = 0xFFFFFFFF;

// Rounds up: 4095 bytes in 64-byte units gives 64, 4096 gives 64, 4097 gives 65, and 0 gives 0.
std::uint32_t SectorsFor(std::uint64_t bytes, std::uint32_t size) {
  return static_cast<std::uint32_t>((bytes + size - 1) / size);
}

// Little-endian words into a block of bytes.
class Block {
 public:
  explicit Block(std::size_t size) : bytes_(size, 0) {}
  void U16(std::size_t at, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void U32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Fills one 128-byte directory entry at `at`. It writes the name as UTF-16 units and its length in
// bytes including the terminator ("Root Entry", 10 units, gives 22). Then come the type, the
// colour, no siblings, the child, the first sector and the low 32 bits of the size.
void DirectoryEntry(Block& block, std::size_t at, const std::u16string& name, std::uint8_t type,
                    std::uint32_t child, std::uint32_t start, std::uint64_t size) {
  for (std::size_t i = 0; i < name.size(); ++i) block.U16(at + 2 * i, name[i]);
  block.U16(at + 64, static_cast<std::uint16_t>(2 * (name.size() + 1)));
  block.Bytes()[at + 66] = type;
  block.Bytes()[at + 67] = 1;  // black: a tree of one entry on each level
  block.U32(at + 68, NoStream);
  block.U32(at + 72, NoStream);
  block.U32(at + 76, child);
  block.U32(at + 116, start);
  block.U32(at + 120, static_cast<std::uint32_t>(size));
}

}  // namespace

// Zeros stand in for the header so the stream begins in sector 0. If this write fails, ok_ turns
// false and every later call returns false.
CompoundFileWriter::CompoundFileWriter(std::FILE* file, std::u16string streamName)
    : file_(file), name_(std::move(streamName)) {
  // The header's place, written last.
  const std::array<std::uint8_t, SectorSize> zero{};
  ok_ = std::fwrite(zero.data(), 1, zero.size(), file_) == zero.size();
}

// After a failure ok_ stays false and nothing more reaches the file, yet written_ still counts the
// requested bytes. An empty span returns without touching the file.
bool CompoundFileWriter::Put(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return ok_;
  ok_ = ok_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  written_ += bytes.size();
  return ok_;
}

bool CompoundFileWriter::PadToSector() {
  const std::array<std::uint8_t, SectorSize> zero{};
  // Adds zero bytes up to the next 512 boundary: after 700 bytes it adds 324, and after 1024 it
  // adds none.
  return Put({zero.data(), (SectorSize - written_ % SectorSize) % SectorSize});
}

bool CompoundFileWriter::Write(std::span<const std::uint8_t> bytes) {
  size_ += bytes.size();
  // Buffers while nothing has reached the file and the running total is below 4096. The first call
  // that brings the total to 4096 or more flushes the buffer before its own bytes, so the stream
  // stays in order.
  if (written_ == 0 && size_ < MiniStreamCutoff) {
    small_.insert(small_.end(), bytes.begin(), bytes.end());
    return ok_;
  }
  if (!small_.empty()) {
    Put(small_);
    small_.clear();
  }
  return Put(bytes);
}

bool CompoundFileWriter::Finish() {
  // The sectors after the header, in order: the stream itself, or the mini stream with its
  // allocation table (one sector holds the chains of the 64 mini sectors below the cutoff);
  // then the directory, the allocation table and, past 109 table sectors, its index sectors.
  const bool mini = size_ < MiniStreamCutoff;
  // A 1000-byte stream needs 16 mini sectors, which is 1024 bytes or 2 sectors. The mini table is
  // then sector 2, the directory 3 and the allocation table 4.
  const std::uint32_t miniSectors = mini ? SectorsFor(size_, MiniSectorSize) : 0;
  const std::uint32_t dataSectors =
      mini ? SectorsFor(std::uint64_t{miniSectors} * MiniSectorSize, SectorSize)
           : SectorsFor(size_, SectorSize);
  if (mini) {
    Put(small_);
    small_.clear();
  }
  PadToSector();
  const std::uint32_t miniFatSectors = miniSectors ? 1 : 0;
  const std::uint32_t directorySector = dataSectors + miniFatSectors;
  std::uint32_t fatSectors = 1, difatSectors = 0;
  // The table must also list its own sectors and the index sectors, so the counts are raised until
  // they stop changing. With 200 data sectors the first pass counts 202 sectors and needs 2 table
  // sectors; the second counts 203 and still needs 2.
  for (;;) {
    const std::uint32_t total = directorySector + 1 + fatSectors + difatSectors;
    const std::uint32_t needFat = SectorsFor(total, EntriesPerSector);
    const std::uint32_t needDifat =
        needFat > HeaderDifatEntries
            ? SectorsFor(needFat - HeaderDifatEntries, EntriesPerSector - 1)
            : 0;
    if (needFat == fatSectors && needDifat == difatSectors) break;
    fatSectors = needFat;
    difatSectors = needDifat;
  }
  const std::uint32_t firstFat = directorySector + 1;
  const std::uint32_t firstDifat = firstFat + fatSectors;

  if (miniFatSectors) {
    Block table(SectorSize);
    // Chains the mini sectors in order and marks the rest free. A stream under 4096 bytes uses at
    // most 64 of the 128 entries.
    for (std::uint32_t i = 0; i < EntriesPerSector; ++i)
      table.U32(4 * i, i + 1 < miniSectors    ? i + 1
                       : i + 1 == miniSectors ? EndOfChain
                                              : FreeSector);
    Put(table.Bytes());
  }

  Block directory(SectorSize);
  // Entry 0 is the root, with entry 1 as its only child. The root's start and size locate the mini
  // stream, which is empty (EndOfChain, 0) for a large stream.
  DirectoryEntry(directory, 0, u"Root Entry", 5, 1, mini && miniSectors ? 0 : EndOfChain,
                 std::uint64_t{miniSectors} * MiniSectorSize);
  // The stream starts at 0 either way: at mini sector 0 when small, at sector 0 when large, since
  // both are written first.
  DirectoryEntry(directory, 128, name_, 2, NoStream, size_ == 0 ? EndOfChain : 0, size_);
  for (std::size_t at : {256u, 384u}) {
    for (std::size_t field : {68u, 72u, 76u}) directory.U32(at + field, NoStream);
  }
  Put(directory.Bytes());

  Block fat(std::size_t{fatSectors} * SectorSize);
  for (std::uint32_t i = 0; i < fatSectors * EntriesPerSector; ++i) fat.U32(4 * i, FreeSector);
  // The data chain, then the mini table's and the directory's chains of one sector each.
  for (std::uint32_t i = 0; i < dataSectors; ++i)
    fat.U32(4 * i, i + 1 < dataSectors ? i + 1 : EndOfChain);
  if (miniFatSectors) fat.U32(4 * dataSectors, EndOfChain);
  fat.U32(4 * directorySector, EndOfChain);
  for (std::uint32_t i = 0; i < fatSectors; ++i) fat.U32(4 * (firstFat + i), FatSector);
  for (std::uint32_t i = 0; i < difatSectors; ++i) fat.U32(4 * (firstDifat + i), DifatSector);
  Put(fat.Bytes());

  // The table sectors past the header's 109, 127 to an index sector, each naming the next.
  for (std::uint32_t d = 0; d < difatSectors; ++d) {
    Block index(SectorSize);
    for (std::uint32_t i = 0; i < EntriesPerSector - 1; ++i) {
      const std::uint32_t n = HeaderDifatEntries + d * (EntriesPerSector - 1) + i;
      index.U32(4 * i, n < fatSectors ? firstFat + n : FreeSector);
    }
    index.U32(SectorSize - 4, d + 1 < difatSectors ? firstDifat + d + 1 : EndOfChain);
    Put(index.Bytes());
  }

  Block header(SectorSize);
  constexpr std::array<std::uint8_t, 8> Signature = {0xD0, 0xCF, 0x11, 0xE0,
                                                     0xA1, 0xB1, 0x1A, 0xE1};
  std::ranges::copy(Signature, header.Bytes().begin());
  header.U16(24, 0x003E);
  header.U16(26, 3);
  header.U16(28, 0xFFFE);
  header.U16(30, 9);
  header.U16(32, 6);
  header.U32(44, fatSectors);
  header.U32(48, directorySector);
  header.U32(56, MiniStreamCutoff);
  header.U32(60, miniFatSectors ? dataSectors : EndOfChain);
  header.U32(64, miniFatSectors);
  header.U32(68, difatSectors ? firstDifat : EndOfChain);
  header.U32(72, difatSectors);
  for (std::uint32_t i = 0; i < HeaderDifatEntries; ++i)
    header.U32(76 + 4 * i, i < fatSectors ? firstFat + i : FreeSector);
  // Flushes buffered sectors before seeking back to write the header. It then returns to the end,
  // leaving the file position after the last sector.
  ok_ = ok_ && std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
        std::fwrite(header.Bytes().data(), 1, SectorSize, file_) == SectorSize &&
        std::fseek(file_, 0, SEEK_END) == 0 && std::fflush(file_) == 0;
  return ok_;
}

}  // namespace vl
