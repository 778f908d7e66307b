#pragma once

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vl::test {

// The streams of an OLE2 compound file with their contents, as libgsf reads them; none when it
// cannot read the file. A stream that cannot be read holds the one byte 0xEE.
inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> CompoundStreams(
    const std::string& file) {
  gsf_init();
  GError* error = nullptr;
  GsfInput* input = gsf_input_stdio_new(file.c_str(), &error);
  if (!input) return {};
  GsfInfile* compound = gsf_infile_msole_new(input, &error);
  g_object_unref(input);
  if (!compound) return {};
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> streams;
  for (int i = 0; i < gsf_infile_num_children(compound); ++i) {
    GsfInput* child = gsf_infile_child_by_index(compound, i);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(gsf_input_size(child)));
    if (!bytes.empty() && !gsf_input_read(child, bytes.size(), bytes.data())) bytes = {0xEE};
    streams.emplace_back(gsf_input_name(child), std::move(bytes));
    g_object_unref(child);
  }
  g_object_unref(compound);
  return streams;
}

}  // namespace vl::test
