#include "ParadoxReader.h"

extern "C" {
#include <paradox.h>
}
#include <iconv.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <memory>

namespace vl {

namespace {

// pxlib reports through this handler; its first message names the cause, later ones only say
// which call gave up.
void KeepFirstError(pxdoc_t*, int level, const char* message, void* data) {
  auto* text = static_cast<std::string*>(data);
  if (level != PX_Warning && text->empty()) *text = message;
}

// Deleting a document closes its file too.
struct DocumentDeleter {
  void operator()(pxdoc_t* doc) const { PX_delete(doc); }
};

// Text fields are in the table's code page; everything in the program is UTF-8.
class TextDecoder {
 public:
  explicit TextDecoder(int codePage) {
    const std::string name = "CP" + std::to_string(codePage > 0 ? codePage : 1252);
    cd_ = iconv_open("UTF-8", name.c_str());
    if (cd_ == reinterpret_cast<iconv_t>(-1)) cd_ = iconv_open("UTF-8", "CP1252");
  }
  ~TextDecoder() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  std::string Decode(std::string_view raw) const {
    const bool ascii = std::all_of(raw.begin(), raw.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || cd_ == reinterpret_cast<iconv_t>(-1)) return std::string(raw);
    std::string in(raw);
    std::string out(raw.size() * 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
      return std::string(raw);
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

ParadoxReader::FieldType TypeOf(char pxType) {
  switch (pxType) {
    case pxfAlpha:
      return ParadoxReader::FieldType::Alpha;
    case pxfShort:
    case pxfLong:
    case pxfAutoInc:
      return ParadoxReader::FieldType::Integer;
    case pxfLogical:
      return ParadoxReader::FieldType::Logical;
    case pxfNumber:
    case pxfCurrency:
      return ParadoxReader::FieldType::Number;
    default:
      return ParadoxReader::FieldType::Other;
  }
}

bool AllZero(const unsigned char* data, int size) {
  return std::all_of(data, data + size, [](unsigned char b) { return b == 0; });
}

// Numbers are stored big-endian with the sign bit inverted, so that they sort as bytes; all
// zero bytes mean an empty field.
std::int64_t DecodeInteger(const unsigned char* data, int size) {
  std::uint64_t bits = data[0] ^ 0x80u;
  for (int i = 1; i < size; ++i) bits = (bits << 8) | data[i];
  const int shift = 64 - 8 * size;
  return static_cast<std::int64_t>(bits << shift) >> shift;
}

double DecodeNumber(const unsigned char* data) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | data[i];
  bits = (data[0] & 0x80) ? bits & ~(std::uint64_t{1} << 63) : ~bits;
  return std::bit_cast<double>(bits);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

bool ParadoxReader::Open(const std::filesystem::path& file) {
  Close();
  std::string pxError;
  const std::unique_ptr<pxdoc_t, DocumentDeleter> doc(
      PX_new3(KeepFirstError, nullptr, nullptr, nullptr, &pxError));
  const auto fail = [&](const std::string& cause) {
    error_ = "Cannot read the Paradox table " + file.string() + ": " + cause;
    fields_.clear();
    rows_.clear();
    return false;
  };
  if (!doc) return fail("out of memory");
  if (PX_open_file(doc.get(), file.c_str()) < 0) return fail(pxError);

  const int fieldCount = PX_get_num_fields(doc.get());
  int recordSize = 0;
  for (int i = 0; i < fieldCount; ++i) {
    const pxfield_t* f = PX_get_field(doc.get(), i);
    fields_.push_back({f->px_fname ? f->px_fname : "", TypeOf(f->px_ftype), f->px_flen});
    recordSize += f->px_flen;
  }
  if (recordSize > PX_get_recordsize(doc.get())) return fail("its fields do not fit its records");
  const TextDecoder decoder(doc->px_head->px_doscodepage);
  std::vector<char> record(static_cast<std::size_t>(PX_get_recordsize(doc.get())));
  const int rowCount = PX_get_num_records(doc.get());
  for (int r = 0; r < rowCount; ++r) {
    if (!PX_get_record(doc.get(), r, record.data()))
      return fail(pxError.empty() ? "record " + std::to_string(r) + " cannot be read" : pxError);
    std::vector<Value> row(fields_.size());
    const auto* data = reinterpret_cast<const unsigned char*>(record.data());
    for (std::size_t i = 0; i < fields_.size(); data += fields_[i].Size, ++i) {
      const Field& f = fields_[i];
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
          if (f.Size <= 8) row[i] = DecodeInteger(data, f.Size);
          break;
        case FieldType::Logical:
          row[i] = std::int64_t{(data[0] ^ 0x80) != 0};
          break;
        case FieldType::Number:
          if (f.Size == 8) row[i] = DecodeNumber(data);
          break;
        case FieldType::Other:
          break;
      }
    }
    rows_.push_back(std::move(row));
  }
  error_.clear();
  open_ = true;
  return true;
}

void ParadoxReader::Close() {
  open_ = false;
  fields_.clear();
  rows_.clear();
}

int ParadoxReader::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (EqualsIgnoringCase(fields_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

const ParadoxReader::Value& ParadoxReader::ValueAt(std::size_t row, std::string_view field) const {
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
    const auto [end, ec] = std::from_chars(t->data(), t->data() + t->size(), n);
    return ec == std::errc() && end == t->data() + t->size() ? n : 0;
  }
  return 0;
}

std::string ParadoxReader::AsText(std::size_t row, std::string_view field) const {
  const Value& v = ValueAt(row, field);
  if (const auto* t = std::get_if<std::string>(&v)) return *t;
  const int index = FieldIndex(field);
  if (const auto* n = std::get_if<std::int64_t>(&v)) {
    if (fields_[static_cast<std::size_t>(index)].Type == FieldType::Logical)
      return *n ? "True" : "False";
    return std::to_string(*n);
  }
  if (const auto* d = std::get_if<double>(&v)) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
    return std::string(buffer, ec == std::errc() ? end : buffer);
  }
  return {};
}

bool ParadoxReader::AsBoolean(std::size_t row, std::string_view field) const {
  const Value& v = ValueAt(row, field);
  if (const auto* t = std::get_if<std::string>(&v)) return EqualsIgnoringCase(*t, "True");
  return AsInteger(row, field) != 0;
}

}  // namespace vl
