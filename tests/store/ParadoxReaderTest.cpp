/*
 * Checks ParadoxReader against tables written by WriteParadoxTable. It covers field names, types
 * and sizes from the header, lookup of fields by name, and typed and textual reads with empty
 * cells. It also checks that files which are not Paradox tables are refused with an error text
 * naming the file and the cause.
 */
#include <gtest/gtest.h>

#include "ParadoxFixture.h"
#include "ParadoxReader.h"
#include "StoreTestSupport.h"

namespace vl {
namespace {

using namespace vl::test;
using Type = ParadoxReader::FieldType;

TEST(ParadoxReaderTest, ReadsASeatingPlanByFieldName) {
  TempFolder folder;
  const fs::path file = folder.Path() / "Seating.DB";
  // The second row mixes the largest 32-bit value with empty cells, and its Present text is given
  // as code page 1252 bytes.
  WriteParadoxTable(file,
                    {{"SeatNumberID", pxfAutoInc, 4},
                     {"SeatNumber", pxfLong, 4},
                     {"OrdinaryDelegateID", pxfLong, 4},
                     {"DelegateID", pxfLong, 4},
                     {"Present", pxfAlpha, 16},
                     {"Voting", pxfAlpha, 16},
                     {"DelegateUnitID", pxfLong, 4}},
                    {{1L, 12L, -7L, 0L, std::string("Yes"), std::string("Sixteen chars ok"), 4711L},
                     {2L, 3L, std::monostate{}, 2147483647L,
                      std::string("Gr\xFC\xDF"
                                  "e"),
                      std::monostate{}, std::monostate{}}});
  ParadoxReader reader;
  ASSERT_TRUE(reader.Open(file)) << reader.ErrorText();
  ASSERT_EQ(reader.Fields().size(), 7u);
  EXPECT_EQ(reader.Fields()[0].Name, "SeatNumberID");
  EXPECT_EQ(reader.Fields()[0].Type, Type::Integer);
  EXPECT_EQ(reader.Fields()[4].Type, Type::Alpha);
  EXPECT_EQ(reader.Fields()[4].Size, 16);
  // Lookup ignores letter case; a name that is not in the table gives -1.
  EXPECT_EQ(reader.FieldIndex("delegateunitid"), 6);
  EXPECT_EQ(reader.FieldIndex("Name"), -1);
  ASSERT_EQ(reader.RowCount(), 2u);

  EXPECT_EQ(reader.AsInteger(0, "SeatNumber"), 12);
  EXPECT_EQ(reader.AsInteger(0, "OrdinaryDelegateID"), -7);
  EXPECT_FALSE(reader.IsEmpty(0, "DelegateID")) << "0 is a value, not an empty field";
  // Sixteen characters fill the 16-byte Alpha field completely, so the reader must stop at the
  // field size rather than at a zero byte.
  EXPECT_EQ(reader.AsText(0, "Voting"), "Sixteen chars ok") << "a full field has no terminator";
  // An integer field read as text gives its decimal digits.
  EXPECT_EQ(reader.AsText(0, "DelegateUnitID"), "4711");
  EXPECT_EQ(reader.AsInteger(1, "DelegateID"), 2147483647);
  // An empty integer field is reported as empty yet reads as 0.
  EXPECT_TRUE(reader.IsEmpty(1, "OrdinaryDelegateID"));
  EXPECT_EQ(reader.AsInteger(1, "OrdinaryDelegateID"), 0);
  EXPECT_EQ(reader.AsText(1, "Voting"), "");
  // Each single-byte code page 1252 character above the ASCII range comes back as its two-byte
  // UTF-8 form.
  EXPECT_EQ(reader.AsText(1, "Present"),
            "Gr\xC3\xBC\xC3\x9F"
            "e")
      << "code page 1252 to UTF-8";
  // An unknown field name or a row past the end reads as empty instead of failing.
  EXPECT_TRUE(reader.IsEmpty(0, "Name"));
  EXPECT_EQ(reader.AsInteger(5, "SeatNumber"), 0) << "a row past the end reads empty";
}

TEST(ParadoxReaderTest, ReadsShortLogicalAndNumberFields) {
  TempFolder folder;
  const fs::path file = folder.Path() / "Mixed.DB";
  WriteParadoxTable(
      file, {{"Key", pxfShort, 2}, {"Flag", pxfLogical, 1}, {"Level", pxfNumber, 8}},
      {{-300L, true, -2.5}, {5L, false, 0.25}, {6L, std::monostate{}, std::monostate{}}});
  ParadoxReader reader;
  ASSERT_TRUE(reader.Open(file)) << reader.ErrorText();
  EXPECT_EQ(reader.Fields()[1].Type, Type::Logical);
  EXPECT_EQ(reader.Fields()[2].Type, Type::Number);
  // In row 0, Level -2.5 reads as integer -2, cut toward zero, while its text keeps the fraction.
  // Logical fields read as 1 or 0 and "True" or "False", and empty cells read as 0 and "".
  const struct {
    std::size_t Row;
    const char* Field;
    bool Empty;
    std::int64_t Integer;
    std::string Text;
  } cases[] = {
      {0, "Key", false, -300, "-300"}, {0, "Flag", false, 1, "True"},
      {0, "Level", false, -2, "-2.5"}, {1, "Flag", false, 0, "False"},
      {1, "Level", false, 0, "0.25"},  {2, "Flag", true, 0, ""},
      {2, "Level", true, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " of row " + std::to_string(c.Row));
    EXPECT_EQ(reader.IsEmpty(c.Row, c.Field), c.Empty);
    EXPECT_EQ(reader.AsInteger(c.Row, c.Field), c.Integer);
    EXPECT_EQ(reader.AsText(c.Row, c.Field), c.Text);
  }
  EXPECT_TRUE(reader.AsBoolean(0, "Flag"));
  EXPECT_FALSE(reader.AsBoolean(1, "Flag"));
}

TEST(ParadoxReaderTest, RefusesWhatIsNotAParadoxTable) {
  TempFolder folder;
  WriteFile(folder.Path() / "text.DB", "SeatNumber;DelegateUnitID\n1;2\n");
  // The 16-byte SQLite header followed by zero bytes, 4096 bytes in all, so the reader must reject
  // a real database file and not just short text.
  WriteFile(folder.Path() / "sqlite.DB",
            std::string("SQLite format 3\0", 16) + std::string(4080, '\0'));
  for (const char* name : {"missing.DB", "text.DB", "sqlite.DB"}) {
    const fs::path file = folder.Path() / name;
    ParadoxReader reader;
    EXPECT_FALSE(reader.Open(file)) << name;
    EXPECT_FALSE(reader.IsOpen());
    const std::string prefix = "Cannot read the Paradox table " + file.string() + ": ";
    // The error text starts with a fixed prefix naming the file, and the cause follows it.
    EXPECT_EQ(reader.ErrorText().substr(0, prefix.size()), prefix);
    EXPECT_GT(reader.ErrorText().size(), prefix.size()) << "the cause is named";
    EXPECT_EQ(reader.RowCount(), 0u);
  }
}

}  // namespace
}  // namespace vl
