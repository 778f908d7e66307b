// The compound file writer read back by libgsf: streams in the mini stream, at its limit, across
// many sectors and past the 109 allocation table sectors that the header can name.
#include <gtest/gtest.h>

#include <cstdio>

#include "CompoundFile.h"
#include "CompoundReadBack.h"
#include "TempFolder.h"

namespace vl {
namespace {

TEST(CompoundFile, EverySizeReadsBackWhole) {
  test::TempFolder folder;
  // Under the mini stream's limit, at it, a sector more, and past 109 table sectors (7 MB).
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                           std::size_t{4609}, std::size_t{110 * 128 * 512}}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> stream(size);
    for (std::size_t i = 0; i < size; ++i) stream[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::string file = (folder.Path() / ("f" + std::to_string(size))).string();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    {
      CompoundFileWriter writer(out, u"Workbook");
      // In pieces of uneven size, as the records come.
      for (std::size_t at = 0; at < size; at += 1000)
        ASSERT_TRUE(writer.Write({stream.data() + at, std::min<std::size_t>(1000, size - at)}));
      ASSERT_TRUE(writer.Finish());
    }
    ASSERT_EQ(std::fclose(out), 0);
    const auto streams = test::CompoundStreams(file);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].first, "Workbook");
    EXPECT_TRUE(streams[0].second == stream) << "the stream's bytes differ";
  }
}

}  // namespace
}  // namespace vl
