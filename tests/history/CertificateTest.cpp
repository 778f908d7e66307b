// The venue certificate and each seat's last verdict over archives of made-up tests.
#include <gtest/gtest.h>

#include "Certificate.h"
#include "HistoryFixture.h"
#include "TempFolder.h"

namespace vl {
namespace {

constexpr std::uint32_t Venue = 12345678;
constexpr int Strong = test::StrongLevel;
constexpr int Weak = test::WeakLevel;
constexpr int Silent = test::NeverAnswered;
constexpr int Unreached = test::NotReached;
const auto Unit = test::MeasuredUnit;

using Listed = TestRunTable::Listed;

class CertificateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(history.Open(folder.Path() / "h.sqlite")) << history.ErrorText();
  }

  // Keeps a test of these units (of every unit on the list when `all`), each a minute after the
  // last one; returns its id.
  std::int64_t Keep(std::vector<ArchivedUnit> units, bool all = false, std::uint32_t cu = Venue) {
    std::int64_t id = 0;
    EXPECT_EQ(history.Archive(test::TestOf(std::move(units), ++kept, all, cu), &id), "");
    return id;
  }
  Certificate Make(const std::vector<Listed>& list, std::optional<std::int64_t> base = {}) {
    std::string error;
    auto c = MakeCertificate(history, list, VerdictThresholds{}, base, error);
    EXPECT_TRUE(c) << error;
    return c ? *c : Certificate{};
  }
  // Seat: verdict, test, reasons; for a compact comparison.
  static std::vector<std::string> Lines(const Certificate& c) {
    std::vector<std::string> lines;
    for (const CertifiedSeat& s : c.Seats) {
      std::string line = std::to_string(s.SeatNumber) + "/" + std::to_string(s.DelegateUnitID) +
                         ": " + VerdictText(s.Verdict.Value) + " #" + std::to_string(s.TestId);
      for (const std::string& r : s.Verdict.Reasons) line += "; " + r;
      lines.push_back(line);
    }
    return lines;
  }

  test::TempFolder folder;
  TestHistory history;
  int kept = 0;
};

const std::vector<Listed> List3 = {{1, 101, "No"}, {2, 102, "Yes"}, {3, 103, "No"}};

// The installer's day: a full test with one weak seat, that seat fixed and tested alone; the
// certificate takes each seat's newest result and names both tests.
TEST_F(CertificateTest, AReTestOfTheWeakSeatCompletesTheCertificate) {
  const std::int64_t first =
      Keep({Unit(1, 101, Strong), Unit(2, 102, Weak), Unit(3, 103, Strong)}, true);
  EXPECT_EQ(Lines(Make(List3)),
            (std::vector<std::string>{"1/101: Pass #" + std::to_string(first),
                                      "2/102: Weak #" + std::to_string(first) +
                                          "; CU audio 1: 16uV, margin 24.1 dB; CU audio 2: 16uV, "
                                          "margin 24.1 dB; CU audio 3: 16uV, margin 24.1 dB; CU "
                                          "data: 16uV, margin 24.1 dB",
                                      "3/103: Pass #" + std::to_string(first)}));
  const std::int64_t retest = Keep({Unit(2, 102, Strong)});
  const Certificate c = Make(List3);
  EXPECT_EQ(Lines(c), (std::vector<std::string>{"1/101: Pass #" + std::to_string(first),
                                                "2/102: Pass #" + std::to_string(retest),
                                                "3/103: Pass #" + std::to_string(first)}));
  EXPECT_EQ(c.BaseId, first);
  ASSERT_EQ(c.Tests.size(), 2u);
  EXPECT_EQ(c.Tests[0].Id, first);
  EXPECT_EQ(c.Tests[1].Id, retest);
  EXPECT_EQ(c.From, c.Tests[0].StartedAt);
  EXPECT_EQ(c.To, c.Tests[1].EndedAt);
  EXPECT_EQ(c.Counts.Text(), "Pass 3, Weak 0, Fail 0");
  ASSERT_TRUE(c.Seats[1].Verdict.WorstMarginDb);
  EXPECT_DOUBLE_EQ(*c.Seats[1].Verdict.WorstMarginDb, 54.0);
  EXPECT_EQ(c.Seats[1].TestEndedAt, c.Tests[1].EndedAt);
}

// A unit exchanged between tests: the latest unit with the one before named. A unit exchanged on
// the list after its seat's last test is not known to pass: Not tested.
TEST_F(CertificateTest, AnExchangedUnitIsNamedAndAnUntestedOneIsNotTested) {
  Keep({Unit(1, 101, Strong), Unit(2, 102, Silent), Unit(3, 103, Strong)}, true);
  const std::int64_t retest = Keep({Unit(2, 202, Strong)});
  const std::vector<Listed> list = {{1, 101, "No"}, {2, 202, "Yes"}, {3, 303, "No"}};
  const Certificate c = Make(list);
  const std::vector<std::string> lines = Lines(c);
  EXPECT_EQ(lines[1], "2/202: Pass #" + std::to_string(retest) + "; unit exchanged (was 102)");
  EXPECT_EQ(c.Seats[1].PreviousUnit, 102);
  EXPECT_EQ(lines[2], "3/303: Not tested #0; unit exchanged (was 103)");
  EXPECT_EQ(c.Counts.Text(), "Pass 2, Weak 0, Fail 0, Not tested 1");
}

// The base: the newest test of every seat on the list (a test of all units, or one whose seats
// cover the list); --since names another; only tests on the base's CU count; a seat removed from
// the list is left out, one added later is Not tested until measured.
TEST_F(CertificateTest, TheBaseAndWhatCounts) {
  const std::int64_t old = Keep({Unit(1, 101, Weak), Unit(2, 102, Weak), Unit(3, 103, Weak)});
  const std::int64_t full =
      Keep({Unit(1, 101, Strong), Unit(2, 102, Strong), Unit(3, 103, Unreached)}, true);
  const std::int64_t part = Keep({Unit(2, 102, Weak)});
  Certificate c = Make(List3);
  EXPECT_EQ(c.BaseId, full);
  const std::vector<std::string> lines = Lines(c);
  EXPECT_EQ(lines[0], "1/101: Pass #" + std::to_string(full));
  EXPECT_EQ(c.Seats[1].TestId, part);
  EXPECT_EQ(lines[2], "3/103: Not tested #0; not measured since the base test");

  EXPECT_EQ(Make({{2, 102, "Yes"}, {3, 103, "Yes"}, {4, 104, "Yes"}}).BaseId, full)
      << "a test of all units covers the list it had, seat 4 added since";

  // The newest test is another venue's CU: by default its certificate; from a base on this
  // venue's CU, the other CU's results do not count.
  const std::int64_t elsewhere =
      Keep({Unit(1, 101, Weak), Unit(2, 102, Weak), Unit(3, 103, Weak)}, true, 999);
  c = Make(List3);
  EXPECT_EQ(c.BaseId, elsewhere);
  EXPECT_EQ(c.Identity.CuSerialNumber, 999u);
  c = Make(List3, full);
  EXPECT_EQ(Lines(c)[0], "1/101: Pass #" + std::to_string(full));
  EXPECT_EQ(c.Identity.CuSerialNumber, Venue);

  c = Make(List3, old);
  EXPECT_EQ(c.Seats[2].TestId, old) << "seat 3 was last measured in the oldest test";
  EXPECT_EQ(c.Tests.size(), 3u);

  c = Make(List3, part);
  EXPECT_EQ(c.Counts.Text(), "Pass 0, Weak 1, Fail 0, Not tested 2");

  // Seat 1 off the list and left out, seat 4 new on it and Not tested.
  c = Make({{2, 102, "Yes"}, {3, 103, "Yes"}, {4, 104, "Yes"}}, full);
  EXPECT_EQ(c.Seats.size(), 3u);
  EXPECT_EQ(c.Seats[0].SeatNumber, 2);
  EXPECT_EQ(c.Seats[2].Verdict.Value, Verdict::NotTested);

  std::string error;
  EXPECT_FALSE(MakeCertificate(history, List3, {}, 77, error));
  EXPECT_EQ(error, "There is no test 77 in the test history.");
}

TEST_F(CertificateTest, ATestWhoseSeatsCoverTheListIsFullElseTheOldestIsTheBase) {
  const std::int64_t a = Keep({Unit(1, 101, Weak)});
  const std::int64_t b = Keep({Unit(1, 101, Strong), Unit(2, 102, Strong), Unit(3, 103, Weak)});
  Keep({Unit(2, 102, Weak)});
  EXPECT_EQ(Make(List3).BaseId, b);
  const Certificate c = Make({{1, 101, "Yes"}, {3, 103, "Yes"}, {4, 104, "Yes"}});
  EXPECT_EQ(c.BaseId, a);
  EXPECT_EQ(c.Counts.Text(), "Pass 1, Weak 1, Fail 0, Not tested 1");

  TestHistory empty;
  ASSERT_TRUE(empty.Open(folder.Path() / "empty.sqlite"));
  std::string error;
  EXPECT_FALSE(MakeCertificate(empty, List3, {}, std::nullopt, error));
  EXPECT_EQ(error, "There are no tests in the test history.");
}

// The last verdict of each seat, over the archive's tests on the newest test's CU: the newest
// result other than Not tested of the unit on the list now; the thresholds given judge it.
TEST_F(CertificateTest, LastVerdictsAreTheNewestMeasuredResults) {
  Keep({Unit(5, 105, Strong)}, true, 999);  // another CU's: not this venue's
  Keep({Unit(1, 101, Weak), Unit(2, 102, Strong), Unit(3, 103, Strong), Unit(4, 104, Strong)},
       true);
  Keep({Unit(1, 101, Strong), Unit(2, 102, Silent), Unit(3, 103, Unreached)});
  const std::vector<Listed> list = {
      {1, 101, "Yes"}, {2, 102, "Yes"}, {3, 103, "Yes"}, {4, 404, "Yes"}, {5, 105, "Yes"}};
  std::string error;
  auto v = LastVerdicts(history, list, VerdictThresholds{}, error);
  ASSERT_TRUE(v) << error;
  EXPECT_EQ(*v, (std::vector<Verdict>{Verdict::Pass, Verdict::Fail, Verdict::Pass,
                                      Verdict::NotTested, Verdict::NotTested}));
  VerdictThresholds strict;
  strict.WeakEmf = 600;  // 499 uV is weak now
  v = LastVerdicts(history, list, strict, error);
  ASSERT_TRUE(v) << error;
  EXPECT_EQ((*v)[0], Verdict::Weak);
}

}  // namespace
}  // namespace vl
