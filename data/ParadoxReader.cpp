/*
 * Reads a whole Paradox table into memory. Open checks the fixed header and builds the field list
 * with types, sizes and names. It then follows the chain of data blocks and decodes each record
 * into a row of variant values. Text is converted from the table's code page to UTF-8 by one
 * TextDecoder made per Open, and integers, logicals and numbers are decoded from their sortable
 * byte forms. Any inconsistency makes Open fail, clearing fields and rows and leaving the reason
 * in the error text. The accessors find fields by name without regard to case and convert the
 * stored variant to the type asked for.
 */
#include "ParadoxReader.h"

#include "PathText.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

namespace vl {

namespace {

// Text fields are in the table's code page; everything in the program is UTF-8.
class TextDecoder {
 public:
  // A code page of 0 or less, as an older header leaves it because Open keeps CodePage at 0, falls
  // back to 1252.
  explicit TextDecoder(int codePage) : codePage_(codePage > 0 ? codePage : 1252) {
#ifndef _WIN32
    // iconv takes the code page as "CP" and its number, so 1252 gives "CP1252". When iconv does
    // not know that name it falls back to CP1252; if that fails too, cd_ keeps the error handle,
    // which Decode and the destructor both check.
    cd_ = iconv_open("UTF-8", ("CP" + std::to_string(codePage_)).c_str());
    if (cd_ == reinterpret_cast<iconv_t>(-1)) cd_ = iconv_open("UTF-8", "CP1252");
#endif
  }
#ifndef _WIN32
  // Only a converter that opened is closed.
  ~TextDecoder() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
#endif
  // Not copyable, so the one iconv handle can never be closed twice.
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // Plain ASCII is returned as it is, since it reads the same in every code page and in UTF-8;
  // only text with a byte of 0x80 or above is converted.
  std::string Decode(std::string_view raw) const {
    const bool ascii = std::all_of(raw.begin(), raw.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return std::string(raw);
#ifdef _WIN32
    const int size = static_cast<int>(raw.size());
    std::wstring wide(raw.size(), L'\0');
    int n =
        MultiByteToWideChar(static_cast<UINT>(codePage_), 0, raw.data(), size, wide.data(), size);
    // When the table's code page is unknown to the system or rejects the bytes, Windows-1252 is
    // tried; if that also fails, the raw bytes are returned.
    if (n <= 0) n = MultiByteToWideChar(1252, 0, raw.data(), size, wide.data(), size);
    if (n <= 0) return std::string(raw);
    // At most four UTF-8 bytes per wide unit, and n is at most raw.size(), so four bytes per input
    // byte always leaves room.
    std::string out(raw.size() * 4, '\0');
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(),
                                      static_cast<int>(out.size()), nullptr, nullptr);
    // A failed conversion gives m of 0, which leaves an empty string.
    out.resize(static_cast<std::size_t>(std::max(m, 0)));
    return out;
#else
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::string(raw);
    std::string in(raw);
    std::string out(raw.size() * 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    // Resets the converter's shift state, so what one field left behind cannot change how the next
    // one is read.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Any failure, such as a byte the code page rejects, returns the raw bytes rather than a
    // partial result.
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
      return std::string(raw);
    // Keeps only the bytes written: 3 input bytes give a 12-byte buffer; if 5 are written, outLeft
    // is 7 and 5 bytes remain.
    out.resize(out.size() - outLeft);
    return out;
#endif
  }

 private:
  int codePage_;
#ifndef _WIN32
  iconv_t cd_;
#endif
};

// Maps a field's type byte to the few types Open decodes; every other type is Other, and its
// values stay empty.
ParadoxReader::FieldType TypeOf(std::uint8_t type) {
  switch (type) {
    case 0x01:  // alpha
      return ParadoxReader::FieldType::Alpha;
    case 0x03:  // short
    case 0x04:  // long
    case 0x16:  // auto-increment
      return ParadoxReader::FieldType::Integer;
    case 0x09:
      return ParadoxReader::FieldType::Logical;
    case 0x05:  // currency
    case 0x06:  // number
      return ParadoxReader::FieldType::Number;
    default:
      return ParadoxReader::FieldType::Other;
  }
}

// The table's header: little-endian words at fixed places, then the field list and the names.
struct Header {
  // Sizes are in bytes. Records is the count the header claims, which Open checks against the rows
  // it finds, and FirstBlock numbers blocks from 1.
  std::size_t RecordSize = 0;
  std::size_t HeaderSize = 0;
  std::size_t BlockSize = 0;
  std::size_t Records = 0;
  std::size_t FirstBlock = 0;
  std::size_t FieldCount = 0;
  int CodePage = 0;
};

// The caller must keep at + 1 inside b, since string_view's [] does not check.
std::size_t U16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) |
         static_cast<std::size_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// Two words, low word first: bytes 01 02 03 04 give 0x04030201.
std::size_t U32(std::string_view b, std::size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

// An all-zero field is the stored form of an empty value of any type; size 0 counts as all zero.
bool AllZero(const unsigned char* data, int size) {
  return std::all_of(data, data + size, [](unsigned char b) { return b == 0; });
}

// Numbers are stored big-endian with the sign bit inverted, so that they sort as bytes; all
// zero bytes mean an empty field.
std::int64_t DecodeInteger(const unsigned char* data, int size) {
  // Flips the sign bit and reads big-endian. For 2 bytes, 0x80 0x05 gives 5, while 0x7F 0xFB gives
  // 0xFFFB, which the shift below sign-extends to -5.
  std::uint64_t bits = data[0] ^ 0x80u;
  for (int i = 1; i < size; ++i) bits = (bits << 8) | data[i];
  // Valid only for sizes 1 to 8; Open calls it only with a size of at most 8, and size 0 never
  // gets here because AllZero skips it.
  const int shift = 64 - 8 * size;
  return static_cast<std::int64_t>(bits << shift) >> shift;
}

double DecodeNumber(const unsigned char* data) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | data[i];
  // Positive values are stored with the sign bit set, so clearing it gives the IEEE bits: 1.0 is
  // stored as 0xBFF0... and read back as 0x3FF0.... Negative values are stored with every bit
  // inverted, so they are inverted again.
  bits = (data[0] & 0x80) ? bits & ~(std::uint64_t{1} << 63) : ~bits;
  return std::bit_cast<double>(bits);
}

// Folds with std::tolower in the current C locale; strings of different lengths never match.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

bool ParadoxReader::Open(const std::filesystem::path& file) {
  // Closing first means a failed Open leaves no rows of an earlier table; `fail` also clears what
  // this Open has added, and open_ stays false.
  Close();
  const auto fail = [&](const std::string& cause) {
    error_ = "Cannot read the Paradox table " + PathText(file) + ": " + cause;
    fields_.clear();
    rows_.clear();
    return false;
  };
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("it cannot be opened");
  // The whole file is read into memory, and every offset below indexes this string.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string_view b = bytes;
  // The smallest header: the fixed part up to the field list of the oldest format.
  constexpr std::size_t FixedHeader = 0x58;
  // At least 0x58 bytes means the fixed-offset reads below, up to 0x39, are in range.
  if (b.size() < FixedHeader) return fail("it is too short for a Paradox table");
  Header h;
  h.RecordSize = U16(b, 0x00);
  h.HeaderSize = U16(b, 0x02);
  const unsigned fileType = static_cast<unsigned char>(b[0x04]);
  // The block-size byte counts kilobytes: 4 gives 4096 bytes.
  h.BlockSize = static_cast<std::size_t>(static_cast<unsigned char>(b[0x05])) * 1024;
  h.Records = U32(b, 0x06);
  h.FirstBlock = U16(b, 0x0E);
  h.FieldCount = U16(b, 0x21);
  const unsigned version = static_cast<unsigned char>(b[0x39]);
  // Data tables only (keyed or not), of the versions 3 to 7.
  if ((fileType != 0 && fileType != 2) || version < 3 || version > 12 || h.RecordSize == 0 ||
      h.BlockSize == 0 || h.HeaderSize < FixedHeader || h.HeaderSize > b.size() ||
      h.FieldCount == 0)
    return fail("it is not a Paradox table");
  // Unencrypted tables hold 0 or FF00FF00 where the key of an encrypted one is.
  if (const std::size_t key = U32(b, 0x25); key != 0 && key != 0xFF00FF00)
    return fail("it is encrypted");
  // From version 4 on, a second part of the header holds the code page and more.
  const bool extended = version >= 5;
  if (extended) h.CodePage = static_cast<int>(U16(b, 0x6A));
  // The field list follows the fixed header, or the second part of it in an extended header.
  std::size_t at = extended ? 0x78 : FixedHeader;
  const std::size_t tableNameSize = version >= 12 ? 261 : 79;
  // The header must hold 2 bytes per field for type and size, 4 per field for name pointers, 4 for
  // the table-name pointer, and the table name. For example, 3 fields of version 3 need 0x58 + 18
  // + 4 + 79 = 189 bytes.
  if (at + h.FieldCount * 6 + 4 + tableNameSize > h.HeaderSize)
    return fail("its field list does not fit its header");
  std::size_t recordSize = 0;
  // Each field takes two bytes: its type, then its size in bytes.
  for (std::size_t i = 0; i < h.FieldCount; ++i, at += 2) {
    const int size = static_cast<unsigned char>(b[at + 1]);
    fields_.push_back({{}, TypeOf(static_cast<unsigned char>(b[at])), size});
    recordSize += static_cast<std::size_t>(size);
  }
  // A record may be longer than its fields but never shorter, which keeps every field's bytes
  // inside its record.
  if (recordSize > h.RecordSize) return fail("its fields do not fit its records");
  // Past the field list: a pointer to the table name and one per field name (both unused on
  // disk), the table name, then the field names one after the other, each ended by a NUL.
  at += 4 + 4 * h.FieldCount + tableNameSize;
  // Names are read in field order, so names pair with fields by position.
  for (Field& f : fields_) {
    const std::size_t end = b.find('\0', at);
    // Each name must end before the data blocks begin.
    if (end == std::string_view::npos || end >= h.HeaderSize)
      return fail("its field names do not fit its header");
    f.Name = std::string(b.substr(at, end - at));
    at = end + 1;
  }

  // One decoder serves every text field of the table.
  const TextDecoder decoder(h.CodePage);
  // The data blocks form a chain from the first; each begins with the next block's number, the
  // previous one's, and the offset of its last record (negative when it holds none).
  std::size_t block = h.FirstBlock;
  // More blocks visited than the file can hold means the chain loops, and Open fails instead of
  // running forever.
  std::size_t blocksSeen = 0;
  // Stops at block 0, the end of the chain, or once the header's record count is reached.
  while (block != 0 && rows_.size() < h.Records) {
    // Blocks are numbered from 1 and follow the header: block 3 with a 2048-byte header and
    // 4096-byte blocks starts at 2048 + 2 × 4096 = 10240.
    const std::size_t start = h.HeaderSize + (block - 1) * h.BlockSize;
    if (start + 6 > b.size() || ++blocksSeen > b.size() / h.BlockSize + 1)
      return fail("block " + std::to_string(block) + " cannot be read");
    const auto lastOffset = static_cast<std::int16_t>(U16(b, start + 4));
    // The last record's offset gives the count: with 20-byte records, an offset of 40 means
    // records at 0, 20 and 40, so 3.
    const std::size_t inBlock =
        lastOffset < 0 ? 0 : static_cast<std::size_t>(lastOffset) / h.RecordSize + 1;
    // Every record must lie inside both the file and its block.
    if (start + 6 + inBlock * h.RecordSize > b.size() || inBlock * h.RecordSize + 6 > h.BlockSize)
      return fail("block " + std::to_string(block) + " cannot be read");
    for (std::size_t r = 0; r < inBlock; ++r) {
      const auto* data =
          reinterpret_cast<const unsigned char*>(b.data() + start + 6 + r * h.RecordSize);
      std::vector<Value> row(fields_.size());
      // data moves on by each field's size, so the fields are read in record order.
      for (std::size_t i = 0; i < fields_.size(); data += fields_[i].Size, ++i) {
        const Field& f = fields_[i];
        // All-zero bytes leave the value empty (monostate), whatever the type.
        if (AllZero(data, f.Size)) continue;
        switch (f.Type) {
          case FieldType::Alpha: {
            // Padded with NULs, unless the text fills the field.
            const std::string_view text(reinterpret_cast<const char*>(data),
                                        static_cast<std::size_t>(f.Size));
            row[i] = decoder.Decode(text.substr(0, text.find('\0')));
            break;
          }
          case FieldType::Integer:
            // Integer fields longer than 8 bytes stay empty.
            if (f.Size <= 8) row[i] = DecodeInteger(data, f.Size);
            break;
          case FieldType::Logical:
            // A byte of 0x80 reads as false, and any other non-zero byte reads as true; Logical
            // values are held as the integers 0 and 1.
            row[i] = std::int64_t{(data[0] ^ 0x80) != 0};
            break;
          case FieldType::Number:
            // Only 8-byte numbers are decoded; other sizes stay empty.
            if (f.Size == 8) row[i] = DecodeNumber(data);
            break;
          case FieldType::Other:
            break;
        }
      }
      rows_.push_back(std::move(row));
    }
    // A block's first word is the next block's number, and 0 ends the loop.
    block = U16(b, start);
  }
  // Fails when the chain ends early, and also when the last block read pushes the row count past
  // the header's count.
  if (rows_.size() != h.Records)
    return fail("it holds " + std::to_string(rows_.size()) + " of its " +
                std::to_string(h.Records) + " records");
  error_.clear();
  open_ = true;
  return true;
}

void ParadoxReader::Close() {
  open_ = false;
  fields_.clear();
  rows_.clear();
}

// Linear search; when names differ only in case, the first matching field wins.
int ParadoxReader::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (EqualsIgnoringCase(fields_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

const ParadoxReader::Value& ParadoxReader::ValueAt(std::size_t row, std::string_view field) const {
  // Missing fields and rows out of range get a reference to one shared empty value, so callers
  // need not check first.
  static const Value none;
  const int index = FieldIndex(field);
  if (index < 0 || row >= rows_.size()) return none;
  return rows_[row][static_cast<std::size_t>(index)];
}

bool ParadoxReader::IsEmpty(std::size_t row, std::string_view field) const {
  return std::holds_alternative<std::monostate>(ValueAt(row, field));
}

std::int64_t ParadoxReader::AsInteger(std::size_t row, std::string_view field) const {
  const Value& v = ValueAt(row, field);
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
  if (const auto* d = std::get_if<double>(&v))
    return std::isfinite(*d) && std::abs(*d) < 9.2e18 ? static_cast<std::int64_t>(*d) : 0;
  if (const auto* t = std::get_if<std::string>(&v)) {
    std::int64_t n = 0;
    // Text converts only when the whole of it is a decimal integer: "42" gives 42, while "42a" and
    // " 42" give 0.
    const auto [end, ec] = std::from_chars(t->data(), t->data() + t->size(), n);
    return ec == std::errc() && end == t->data() + t->size() ? n : 0;
  }
  return 0;
}

std::string ParadoxReader::AsText(std::size_t row, std::string_view field) const {
  const Value& v = ValueAt(row, field);
  if (const auto* t = std::get_if<std::string>(&v)) return *t;
  // Whenever v holds a value, index is valid, because otherwise ValueAt returned the shared empty
  // value.
  const int index = FieldIndex(field);
  if (const auto* n = std::get_if<std::int64_t>(&v)) {
    // Logical fields are held as the integers 0 and 1, so only the field's type tells them apart
    // from integers.
    if (fields_[static_cast<std::size_t>(index)].Type == FieldType::Logical)
      return *n ? "True" : "False";
    return std::to_string(*n);
  }
  if (const auto* d = std::get_if<double>(&v)) {
    char buffer[32];
    // Gives the shortest text that reads back as the same double, so 0.1 gives "0.1"; a failed
    // conversion gives an empty string.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
    return std::string(buffer, ec == std::errc() ? end : buffer);
  }
  return {};
}

bool ParadoxReader::AsBoolean(std::size_t row, std::string_view field) const {
  const Value& v = ValueAt(row, field);
  // Text is true only when it is "True" in any case. Every other value is true when it converts to
  // a non-zero integer, so 0.4 reads as false.
  if (const auto* t = std::get_if<std::string>(&v)) return EqualsIgnoringCase(*t, "True");
  return AsInteger(row, field) != 0;
}

}  // namespace vl
