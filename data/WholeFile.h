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

}  // namespace vl
