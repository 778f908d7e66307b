/*
 * Buffers a PDF file's bytes and hands them to the writer in pieces of at least PieceSize, except
 * the last, counting every byte put so each object's offset is known the moment it starts. Reserve
 * hands out numbers from 1 before any object is written, Object and Stream write them in any
 * order, and Finish builds the cross-reference table from the recorded offsets. A refused piece
 * latches failed_, after which Flush only drops the buffer. A missing object or a failed
 * compression is kept in reason_.
 */
#include "PdfFile.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vl {

namespace {

constexpr std::size_t PieceSize = 1 << 16;

void AppendInteger(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

// llround rounds halves away from zero: 12.3456 gives 12345.6, then 12346.
std::int64_t Thousandths(double value) {
  return std::llround(value * 1000);
}

// Trace for -1050: the sign comes first, then the integer part 1, then fraction 50 gives digit 0
// at place 100 and 5 at place 10, then stops, giving "-1.05".
void AppendThousandths(std::string& out, std::int64_t thousandths) {
  if (thousandths < 0) out += '-';
  // Negating in unsigned arithmetic keeps the lowest int64 value from overflowing.
  const std::uint64_t magnitude =
      thousandths < 0 ? 0 - static_cast<std::uint64_t>(thousandths) : thousandths;
  AppendInteger(out, magnitude / 1000);
  unsigned fraction = magnitude % 1000;
  if (fraction == 0) return;
  out += '.';
  for (unsigned place = 100; fraction != 0; place /= 10) {
    out += static_cast<char>('0' + fraction / place);
    fraction %= place;
  }
}

void AppendPdfNumber(std::string& out, double value) {
  AppendThousandths(out, Thousandths(value));
}

PdfFile::PdfFile(Writer write) : write_(std::move(write)) {
  buffer_.reserve(PieceSize * 2);
  // The second line's bytes above 127 tell a reader the file holds binary data.
  Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

// Offset 0 marks an object not yet written, which Finish checks; no real object can start at 0
// because the header comes first.
int PdfFile::Reserve() {
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size());
}

void PdfFile::Start(int number) {
  // The offset is taken before the header is put, so the table entry points at "N 0 obj".
  offsets_[static_cast<std::size_t>(number - 1)] = offset_;
  std::string head;
  AppendInteger(head, static_cast<std::uint64_t>(number));
  head += " 0 obj\n";
  Put(head);
}

void PdfFile::Object(int number, std::string_view body) {
  Start(number);
  Put(body);
  Put("\nendobj\n");
}

void PdfFile::Stream(int number, std::string_view entries, std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  // packed_ only grows to the compression bound and is reused by every later stream.
  if (packed_.size() < size) packed_.resize(size);
  // Level 3: half the time of zlib's default for a tenth more bytes (a report's pages).
  if (compress2(reinterpret_cast<Bytef*>(packed_.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                3) != Z_OK) {
    // The object is still written, with length 0, so its number is not left out of the table.
    size = 0;
    reason_ = "not enough memory";
  }
  Start(number);
  std::string head = "<< /Filter /FlateDecode /Length ";
  AppendInteger(head, size);
  if (!entries.empty()) {
    head += ' ';
    head += entries;
  }
  head += " >>\nstream\n";
  Put(head);
  Put(std::string_view(packed_.data(), size));
  Put("\nendstream\nendobj\n");
}

bool PdfFile::Finish(int root, int info) {
  // The table's own offset, taken before it is put, is what startxref gives.
  const std::uint64_t table = offset_;
  std::string text = "xref\n0 ";
  // One more than the reserved numbers, for the free entry 0 written next.
  AppendInteger(text, offsets_.size() + 1);
  text += "\n0000000000 65535 f \n";
  for (const std::uint64_t at : offsets_) {
    if (at == 0 && reason_.empty()) reason_ = "an object of the file was not written";
    // Each entry is 20 bytes; the 21st holds snprintf's terminator.
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(at));
    text += entry;
  }
  text += "trailer\n<< /Size ";
  AppendInteger(text, offsets_.size() + 1);
  text += " /Root ";
  AppendInteger(text, static_cast<std::uint64_t>(root));
  text += " 0 R /Info ";
  AppendInteger(text, static_cast<std::uint64_t>(info));
  text += " 0 R >>\nstartxref\n";
  AppendInteger(text, table);
  text += "\n%%EOF\n";
  Put(text);
  Flush();
  // Clearing the reason makes an empty reason mean that the writer refused a piece.
  if (failed_) reason_.clear();
  return !failed_ && reason_.empty();
}

void PdfFile::Put(std::string_view text) {
  offset_ += text.size();
  buffer_ += text;
  if (buffer_.size() >= PieceSize) Flush();
}

void PdfFile::Flush() {
  if (!failed_ && !buffer_.empty()) failed_ = !write_(buffer_);
  buffer_.clear();
}

}  // namespace vl
