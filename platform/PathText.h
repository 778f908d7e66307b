#pragma once

#include <filesystem>
#include <string>

namespace vl {

// A path as UTF-8 text (SQLite's file names, Qt's strings), on Windows too, where the native
// form is UTF-16 and path::string() is in the ANSI code page.
inline std::string PathUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A path in a message for a person: UTF-8, with the system's separators (backslashes on Windows,
// where the folders of Qt's making come with slashes).
inline std::string PathText(std::filesystem::path path) {
  return PathUtf8(path.make_preferred());
}

}  // namespace vl
