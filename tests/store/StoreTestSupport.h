#pragma once

extern "C" {
#include <paradox.h>
}
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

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

// A Paradox table written with pxlib's writer, as the sibling program or an earlier version of
// this one left it. Cells: empty, integer, number, text (bytes in the table's code page 1252) or
// logical.
struct PxField {
  const char* Name;
  char Type;
  int Size;
};
using PxCell = std::variant<std::monostate, long, double, std::string, bool>;

inline void WriteParadoxTable(const fs::path& file, const std::vector<PxField>& fields,
                              const std::vector<std::vector<PxCell>>& rows) {
  pxdoc_t* doc = PX_new();
  auto* pxFields = static_cast<pxfield_t*>(
      doc->malloc(doc, fields.size() * sizeof(pxfield_t), "fixture fields"));
  int recordSize = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    pxFields[i] = {PX_strdup(doc, fields[i].Name), fields[i].Type, fields[i].Size, 0};
    recordSize += fields[i].Size;
  }
  if (PX_create_file(doc, pxFields, static_cast<int>(fields.size()), file.c_str(),
                     pxfFileTypIndexDB) < 0)
    throw std::runtime_error("cannot create " + file.string());
  PX_set_value(doc, "numprimkeys", 1);
  std::vector<char> record(static_cast<std::size_t>(recordSize));
  for (const auto& row : rows) {
    std::fill(record.begin(), record.end(), 0);
    char* data = record.data();
    for (std::size_t i = 0; i < fields.size(); data += fields[i].Size, ++i) {
      const PxCell& cell = row.at(i);
      if (const auto* n = std::get_if<long>(&cell)) {
        if (fields[i].Type == pxfShort)
          PX_put_data_short(doc, data, 2, static_cast<short>(*n));
        else
          PX_put_data_long(doc, data, 4, static_cast<int>(*n));
      } else if (const auto* d = std::get_if<double>(&cell)) {
        PX_put_data_double(doc, data, 8, *d);
      } else if (const auto* t = std::get_if<std::string>(&cell)) {
        std::string text = *t;
        PX_put_data_alpha(doc, data, fields[i].Size, text.data());
      } else if (const auto* b = std::get_if<bool>(&cell)) {
        PX_put_data_byte(doc, data, 1, *b ? 1 : 0);
      }
    }
    if (PX_put_record(doc, record.data()) < 0)
      throw std::runtime_error("cannot write " + file.string());
  }
  PX_close(doc);
  PX_delete(doc);
}

// The index and validity-check files beside a Paradox table; the program only ever deletes or
// renames them, so their contents do not matter here.
inline void WriteCompanions(const fs::path& table) {
  for (const char* extension : {".PX", ".VAL"})
    WriteFile(fs::path(table).replace_extension(extension), std::string("companion ") + extension);
}

// The store helper program (StoreChild.cpp) in a process of its own, with its standard output
// readable line by line.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("no pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>(STORE_CHILD)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(STORE_CHILD, argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~Child() {
    if (pid_ > 0) Kill();
    if (out_) fclose(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line without its end; empty at the end of the output.
  std::string ReadLine() {
    char line[4096];
    if (!fgets(line, sizeof line, out_)) return {};
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string ReadAll() {
    std::string all;
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) all += line + "\n";
    return all;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Wait();
  }
  // The exit code, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

}  // namespace vl::test
