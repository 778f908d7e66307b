#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempFolder.h"

namespace vl::test {

namespace fs = std::filesystem;

inline std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

inline void CopyTemplate(const fs::path& target) {
  fs::create_directories(target.parent_path());
  fs::copy_file(VL_TABLE_TEMPLATE, target, fs::copy_options::overwrite_existing);
}

// The index and validity-check files beside a Paradox table; the program only ever deletes or
// renames them, so their contents do not matter here.
inline void WriteCompanions(const fs::path& table) {
  for (const char* extension : {".PX", ".VAL"})
    WriteFile(fs::path(table).replace_extension(extension), std::string("companion ") + extension);
}

// The store helper program (StoreChild.cpp) in a process of its own.
class Child : public ChildProcess {
 public:
  explicit Child(const std::vector<std::string>& args) : ChildProcess(STORE_CHILD, args) {}
};

}  // namespace vl::test
