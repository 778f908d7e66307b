#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vl {

// Writes `bytes` as the whole file at `path`, or leaves the file as it was: a temporary file in
// the same folder, every write, the flush to the disk and the close checked, then renamed into
// place. Empty when written; otherwise the reason, naming the file and the system's own words
// ("No space left on device").
std::string WriteFileWhole(const std::filesystem::path& path, std::string_view bytes);

// Every text the programs read from a file (a venue plan, the room files, the database lists) is
// refused beyond this size, and a text of lines beyond this line length: far above any venue.
inline constexpr std::size_t MaxTextFileBytes = 10 * 1024 * 1024;
inline constexpr std::size_t MaxTextLineLength = 1000;

// Reads the whole file at `path` into `bytes`. Empty when read; otherwise the reason, naming the
// file: the system's words, or that it holds more than `maxBytes` (a device that never ends too).
std::string ReadFileWhole(const std::filesystem::path& path, std::string& bytes,
                          std::size_t maxBytes = MaxTextFileBytes);
// What a line longer than MaxTextLineLength is told.
std::string LongLineText();

}  // namespace vl
