/*
 * Keeps a CU's settings record as a small text file named by its serial. The file holds a heading
 * line, then one keyword line per field, with each parameter group's six original and six written
 * bytes in hex. Save builds the whole text in memory and hands it to WriteFileWhole. Load accepts
 * a file only when the heading, the serial and the full count of group lines all check out, and
 * Forget deletes the file.
 */
#include "CuSettingsFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "CuContact.h"
#include "WholeFile.h"

namespace vl {

namespace {

// The heading doubles as a format check: Load refuses any file whose first line differs.
constexpr const char* Heading = "vlinstall CU settings 1";

// Lower-case, two digits per byte, so six bytes give twelve characters.
std::string Hex(const std::array<std::uint8_t, 6>& bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

// Requires exactly twelve characters and reads each byte from its own two-character slice. A slice
// with no hex digit to read fails the whole parse.
bool FromHex(const std::string& text, std::array<std::uint8_t, 6>& bytes) {
  if (text.size() != bytes.size() * 2) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned value = 0;
    if (std::sscanf(text.c_str() + 2 * i, "%2x", &value) != 1) return false;
    bytes[i] = static_cast<std::uint8_t>(value);
  }
  return true;
}

}  // namespace

std::filesystem::path CuSettingsFile::PathOf(std::uint32_t serial) const {
  return folder_ / ("CuSnapshot-" + SerialText(serial) + ".txt");
}

// One line a field; a group line holds its index, what the CU held and what was written.
std::string CuSettingsFile::Save(const CuSettingsRecord& record) {
  std::ostringstream text;
  text << Heading << "\nserial " << record.CuSerialNumber << "\ntaken " << record.TakenAt
       << "\nchanged " << record.Changed << "\nrange " << unsigned{record.Original.RangeLowerBound}
       << " " << unsigned{record.Original.RangeUpperBound} << "\n";
  for (std::size_t g = 0; g < CuSettingsSnapshot::GroupCount; ++g)
    text << "group " << g << " " << Hex(record.Original.Groups[g]) << " "
         << Hex(record.Written.Groups[g]) << "\n";
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);  // a failure shows as the write's
  // Save's result is whatever WriteFileWhole reports for this path.
  return WriteFileWhole(PathOf(record.CuSerialNumber), text.str());
}

// A file that cannot be read whole is taken as none: nothing is written to the CU on a guess.
std::optional<CuSettingsRecord> CuSettingsFile::Load(std::uint32_t serial) {
  std::ifstream in(PathOf(serial));
  std::string line;
  // A missing or unreadable file, or one with another heading, gives no record.
  if (!std::getline(in, line) || line != Heading) return std::nullopt;
  CuSettingsRecord record;
  std::size_t groups = 0;
  bool serialRead = false;
  // Lines with an unknown keyword are skipped. An empty line fails the name extraction and is
  // refused by the fail check below.
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name == "serial") {
      // serialRead records whether the serial parsed, so a file without a serial line is refused
      // at the end.
      serialRead = static_cast<bool>(fields >> record.CuSerialNumber);
    } else if (name == "taken") {
      fields >> record.TakenAt;
    } else if (name == "changed") {
      fields >> record.Changed;
    } else if (name == "range") {
      unsigned low = 0, high = 0;
      fields >> low >> high;
      record.Original.RangeLowerBound = static_cast<std::uint8_t>(low);
      record.Original.RangeUpperBound = static_cast<std::uint8_t>(high);
    } else if (name == "group") {
      std::size_t g = 0;
      std::string original, written;
      if (!(fields >> g >> original >> written) || g >= CuSettingsSnapshot::GroupCount ||
          !FromHex(original, record.Original.Groups[g]) ||
          !FromHex(written, record.Written.Groups[g]))
        return std::nullopt;
      ++groups;
    }
    // Any failed extraction on a known line, such as a non-numeric taken value, refuses the whole
    // file.
    if (fields.fail()) return std::nullopt;
  }
  // The stored serial must match the one asked for, so a file under another serial's name is not
  // used. The number of group lines must also equal GroupCount.
  if (!serialRead || record.CuSerialNumber != serial || groups != CuSettingsSnapshot::GroupCount)
    return std::nullopt;
  return record;
}

void CuSettingsFile::Forget(std::uint32_t serial) {
  std::error_code ignored;
  // A missing file is no error; the error code is dropped.
  std::filesystem::remove(PathOf(serial), ignored);
}

}  // namespace vl
