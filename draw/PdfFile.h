#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// A number in the thousandths a PDF file writes it to, rounded.
std::int64_t Thousandths(double value);
// A number as a PDF file writes it, given in thousandths: no exponent, at most three decimals,
// no trailing zeros.
void AppendThousandths(std::string& out, std::int64_t thousandths);
// The same for any number, rounded to three decimals.
void AppendPdfNumber(std::string& out, double value);

// The objects of a PDF file written one after another as they are made, the cross-reference
// table at the end. Numbers are handed out before their objects are written, so an object can
// refer to one that comes later. `write` takes each piece of the file and says whether it was
// written; after a refusal nothing more is written.
class PdfFile {
 public:
  using Writer = std::function<bool(std::string_view piece)>;
  explicit PdfFile(Writer write);
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  int Reserve();
  // `body` is the whole object, as "<< ... >>".
  void Object(int number, std::string_view body);
  // A stream compressed with deflate; `entries` join its dictionary beside its filter and length.
  void Stream(int number, std::string_view entries, std::string_view data);
  // The cross-reference table and the trailer. False when the file is not whole; `Reason()`
  // then says why, empty when the writer refused a piece.
  [[nodiscard]] bool Finish(int root, int info);
  const std::string& Reason() const { return reason_; }

 private:
  void Start(int number);
  void Put(std::string_view text);
  void Flush();

  Writer write_;
  bool failed_ = false;
  std::string reason_;
  std::string buffer_;
  std::uint64_t offset_ = 0;            // of the next byte put
  std::vector<std::uint64_t> offsets_;  // by number - 1; 0 until written
  std::string packed_;
};

}  // namespace vl
