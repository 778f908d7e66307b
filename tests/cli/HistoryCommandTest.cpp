// vlinstall-cli history on an archive of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CliTest.h"
#include "HistoryFixture.h"
#include "LevelFormat.h"
#include "PathText.h"

namespace vl {
namespace {

// Each test gets its own data folder from CliTest, so the archive starts absent until Archive
// writes it.
class HistoryCommand : public CliTest {
 protected:
  // The archive lies beside the test table, under the name TestHistoryFile.
  std::filesystem::path File() const { return TableFolder() / std::string(TestHistoryFile); }
  // Test 1: seats 1..3; test 2: seats 2..4, seat 2 weaker on CU audio 1 and stronger on CU
  // audio 2, seat 3 never heard.
  void Archive() {
    std::filesystem::create_directories(File().parent_path());
    TestHistory history;
    ASSERT_TRUE(history.Open(File())) << history.ErrorText();
    ArchivedTest first = test::MadeTest(3, 2, 1);
    ArchivedTest second = test::MadeTest(4, 2, 2);
    second.Units.erase(second.Units.begin());
    // The means are whole multiples of VoltsPerStep. Swapping 17 and 27 steps between the tests
    // makes seat 2 weaker on CU audio 1 and stronger on CU audio 2, which compare reports as -4.4
    // and +4.4 dB.
    first.Units[1].Row.CuAudio1.Mean = static_cast<float>(17 * VoltsPerStep);   // 1000 uV
    second.Units[0].Row.CuAudio1.Mean = static_cast<float>(27 * VoltsPerStep);  // 600 uV
    first.Units[1].Row.CuAudio2.Mean = static_cast<float>(27 * VoltsPerStep);
    second.Units[0].Row.CuAudio2.Mean = static_cast<float>(17 * VoltsPerStep);
    // After the erase, index 1 of the second test is seat 3. A contact count of 0 is what compare
    // shows as "lost" on every level.
    second.Units[1].Row.ContactCount = 0;
    // Archive returns an error text, and an empty one means success.
    ASSERT_EQ(history.Archive(first), "");
    ASSERT_EQ(history.Archive(second), "");
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// The list shows the newest test first, found by its id at the start of a line. Test 2 covers
// seats 2..4, so its verdicts are Weak for seat 2, Fail for seat 3 and Not tested for seat 4.
TEST_F(HistoryCommand, ListsShowsComparesAndDeletes) {
  Archive();
  const auto list = Cli({"history"});
  EXPECT_EQ(list.Exit, 0) << list.Err;
  const auto newest = list.Out.find("\n 2  ");
  const auto oldest = list.Out.find("\n 1  ");
  ASSERT_NE(newest, std::string::npos) << list.Out;
  EXPECT_LT(newest, oldest) << list.Out;
  EXPECT_NE(list.Out.find("00000002       3  Test done  Pass 0, Weak 1, Fail 1, Not tested 1\n"),
            std::string::npos)
      << list.Out;

  const auto json = Cli({"history", "--json"});
  EXPECT_NE(json.Out.find(R"({"id":2,)"), std::string::npos) << json.Out;
  EXPECT_NE(json.Out.find(R"("verdicts":{"pass":0,"weak":1,"fail":1,"not_tested":1})"),
            std::string::npos)
      << json.Out;

  const auto show = Cli({"history", "show", "1"});
  EXPECT_EQ(show.Exit, 0) << show.Err;
  EXPECT_NE(show.Out.find("Test 1: Test done"), std::string::npos) << show.Out;
  EXPECT_NE(show.Out.find("No contact  Verdict"), std::string::npos) << show.Out;
  EXPECT_NE(show.Out.find("Seat 2: CU audio 2: 12 uV, margin 4.0 dB; battery 4.41 V"),
            std::string::npos)
      << show.Out;
  const auto showJson = Cli({"history", "show", "1", "--json"});
  EXPECT_NE(showJson.Out.find(R"("passes":[{"pass":1,"means":[)"), std::string::npos)
      << showJson.Out;

  // Seat 1 is only in test 1 and seat 4 only in test 2. Seat 2 is Weak in both, with its two CU
  // audio levels swapped. Seat 3 is lost in every level column.
  const auto compare = Cli({"history", "compare", "1", "2"});
  EXPECT_EQ(compare.Exit, 0) << compare.Err;
  for (const char* line : {"\n   1  Pass -> -          1000       -  only in test 1\n",
                           "\n   2  Weak               1001    1001   -4.4   +4.4    0.0  ",
                           "\n   3  Fail               1002    1002   lost   lost   lost  ",
                           "\n   4  - -> Not tested       -    1003  only in test 2\n"})
    EXPECT_NE(compare.Out.find(line), std::string::npos) << line << "\n" << compare.Out;
  // A gain is a JSON number without a plus sign (the whole output is parsed strictly by Cli).
  const auto compareJson = Cli({"history", "compare", "1", "2", "--json"});
  for (const char* part : {R"("noise_db":1,)", R"("verdict_a":"Weak","verdict_b":"Weak")",
                           R"({"level":"CU A1","change":-4.4,"unit":"dB","direction":"worse"})",
                           R"({"level":"CU A2","change":4.4,"unit":"dB","direction":"better"})",
                           R"({"level":"CU A1","lost":true,"direction":"worse"})"})
    EXPECT_NE(compareJson.Out.find(part), std::string::npos) << part << "\n" << compareJson.Out;

  // One unknown id makes the whole command exit 11, yet the check on "show 1" below finds test 1
  // gone, so the known id is still deleted.
  const auto remove = Cli({"history", "delete", "1", "7"});
  EXPECT_EQ(remove.Exit, 11);
  EXPECT_NE(remove.Err.find("There is no test 7 in the test history."), std::string::npos)
      << remove.Err;
  EXPECT_EQ(Cli({"history", "show", "1"}).Exit, 11) << "test 1 was deleted";
  EXPECT_EQ(Cli({"history", "show", "2"}).Exit, 0);
}

// A single run writes both report files named by --report. The RTF is checked for the archived
// serial and the last unit, 1003, and the PDF only for a size above 1000 bytes. A report into a
// folder that does not exist gives exit 7.
TEST_F(HistoryCommand, WritesTheReportOfAnArchivedTest) {
  Archive();
  const auto rtf = home / "two.rtf";
  const auto run = Cli({"history", "report", "2", "--report", rtf.string(), "--report",
                        (home / "two.pdf").string()});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  const std::string text = Read(rtf);
  EXPECT_NE(text.find("00000002"), std::string::npos) << "the archived CU serial";
  EXPECT_NE(text.find("1003"), std::string::npos) << "the last unit";
  EXPECT_GT(std::filesystem::file_size(home / "two.pdf"), 1000u);
  const auto unwritable = Cli({"history", "report", "2", "--report", "/nonexistent/x.rtf"});
  EXPECT_EQ(unwritable.Exit, 7) << unwritable.Err;
}

// Without an archive, history lists no tests with exit 0 and creates no file. A file that is not
// an archive gives exit 11, names its path, and is left byte for byte as it was.
TEST_F(HistoryCommand, AMissingOrForeignArchive) {
  const auto empty = Cli({"history"});
  EXPECT_EQ(empty.Exit, 0) << empty.Err;
  EXPECT_EQ(empty.Out, "No tests in the history.\n");
  EXPECT_EQ(Cli({"history", "show", "1"}).Exit, 11);
  EXPECT_FALSE(std::filesystem::exists(File())) << "reading makes no archive";

  std::filesystem::create_directories(File().parent_path());
  std::ofstream(File()) << "not an archive";
  const auto foreign = Cli({"history"});
  EXPECT_EQ(foreign.Exit, 11);
  EXPECT_NE(foreign.Err.find(vl::PathText(File())), std::string::npos) << foreign.Err;
  EXPECT_EQ(Read(File()), "not an archive");
}

// Each case is a usage error: an unknown action, a missing or extra id, id 0, a report of the
// wrong type, --json with delete, or a bad certificate option. Each must exit 2 and print the
// history synopsis.
TEST_F(HistoryCommand, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"history", "bogus"},
      {"history", "show"},
      {"history", "show", "0"},
      {"history", "show", "1", "2"},
      {"history", "compare", "1"},
      {"history", "report", "1"},
      {"history", "delete"},
      {"history", "report", "1", "--report", "x.doc"},
      {"history", "delete", "--json", "1"},
      {"history", "certificate", "--since", "x"},
      {"history", "certificate", "--fail-on", "pass"},
      {"history", "certificate", "--report", "x.doc"},
      {"history", "certificate", "7"}};
  for (const auto& args : cases) {
    const auto run = Cli(args);
    // The last argument identifies the failing case in the message.
    EXPECT_EQ(run.Exit, 2) << args.back() << run.Err;
    EXPECT_NE(run.Err.find("usage: vlinstall-cli history"), std::string::npos) << run.Err;
  }
}

}  // namespace
}  // namespace vl
