// vlinstall-cli map: the venue plan in and out, and the map drawn without a display.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CliTest.h"
#include "PathText.h"
#include "SteadySite.h"
#include "TestTable.h"

namespace vl {
namespace {

class MapCommand : public CliTest {
 protected:
  std::filesystem::path LayoutFile() const { return TableFolder() / "RoomLayout.json"; }
  // A test table holding `seats`, unit 1000 + seat each.
  void MakeTable(const std::vector<std::int32_t>& seats) {
    std::filesystem::create_directories(TableFolder());
    std::filesystem::copy_file(VL_TABLE_TEMPLATE, TableFolder() / "DelegateUnitContactTest2.DB");
    TestTable table;
    ASSERT_TRUE(table.Open(TableFolder() / "DelegateUnitContactTest2.DB", true));
    for (const std::int32_t seat : seats) {
      table.Insert();
      table.SetInteger(TestTable::SeatNumber, seat);
      table.SetInteger(TestTable::DelegateUnitID, 1000 + seat);
      ASSERT_TRUE(table.Post());
    }
  }
  std::filesystem::path WriteFile(const char* name, const std::string& text) {
    const std::filesystem::path path = home / name;
    std::ofstream(path) << text;
    return path;
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(MapCommand, APlanReadInIsWrittenOutAgainWithTheSeatsItLacked) {
  MakeTable({1, 2, 3, 4});
  const auto plan = WriteFile("plan.csv", "seat,x,y\n1,0,0\n2,2.5,0\n3,1.2,1\n77,9,9\n");
  const auto in = Cli({"map", "import", plan.string()});
  EXPECT_EQ(in.Exit, 0) << in.Err;
  EXPECT_NE(in.Out.find("3 seats placed"), std::string::npos) << in.Out;
  EXPECT_NE(in.Err.find("left out, not in the test table: seat 77"), std::string::npos) << in.Err;
  const auto out = Cli({"map", "export", (home / "out.csv").string()});
  EXPECT_EQ(out.Exit, 0) << out.Err;
  // Seat 4 was not in the plan: it stands in a row after the last one.
  EXPECT_EQ(Read(home / "out.csv"), "seat,x,y\n1,0,0\n2,2.5,0\n3,1,1\n4,0,2\n");
}

TEST_F(MapCommand, ABadLineIsNamedAndChangesNothing) {
  MakeTable({1, 2, 3});
  const auto good = WriteFile("good.csv", "1,4,0\n2,5,0\n3,6,0\n");
  ASSERT_EQ(Cli({"map", "import", good.string()}).Exit, 0);
  const std::string before = Read(LayoutFile());
  const auto bad = WriteFile("bad.csv", "seat,x,y\n1,0,0\n\n2,1,zero\n3,2,0\n");
  const auto run = Cli({"map", "import", bad.string()});
  EXPECT_EQ(run.Exit, 10);
  EXPECT_NE(run.Err.find("bad.csv: line 4: y \"zero\" is not a number from 0 to 999"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(Read(LayoutFile()), before);
  // A plan that cannot be read at all, a bad layout file, a usage error.
  EXPECT_EQ(Cli({"map", "import", (home / "none.csv").string()}).Exit, 10);
  std::ofstream(LayoutFile()) << "{ not json";
  const auto broken = Cli({"map", "export", (home / "x.csv").string()});
  EXPECT_EQ(broken.Exit, 10);
  EXPECT_NE(broken.Err.find("RoomLayout.json: not a file of the room map"), std::string::npos)
      << broken.Err;
  EXPECT_EQ(Cli({"map", "--svg"}).Exit, 2);
  EXPECT_EQ(Cli({"map"}).Exit, 2);
}

// Nothing is taken silently: each bad input is refused with its reason and the layout stays.
TEST_F(MapCommand, BadInputsAreRefusedAndTheLayoutStays) {
  MakeTable({1, 2});
  ASSERT_EQ(Cli({"map", "import", WriteFile("good.csv", "1,4,0\n2,5,0\n").string()}).Exit, 0);
  const std::string before = Read(LayoutFile());
  const struct {
    std::vector<std::string> Args;
    int Exit;
    std::string Says;
  } cases[] = {
      {{"import", ""}, 2, "map import needs a file name"},
      {{"export", ""}, 2, "map export needs a file name"},
      {{"--svg", "", "--png", "x.png"}, 2, "--svg needs a file name"},
      {{"import", "/dev/zero"}, 10, vl::PathText("/dev/zero") + ": larger than 10 MB"},
      {{"import", WriteFile("long.csv", "1,0,0\n2," + std::string(300'000, '1') + ",0\n").string()},
       10,
       "long.csv: line 2: longer than 1000 characters"},
      {{"import", WriteFile("empty.csv", "").string()}, 10, "empty.csv: the plan places no seat"},
      {{"import", WriteFile("header.csv", "seat,x,y\n\n").string()},
       10,
       "header.csv: the plan places no seat"},
      {{"import", WriteFile("other.csv", "seat,x,y\n9,0,0\n").string()},
       10,
       "other.csv: the plan places no seat of the test list"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"map"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const auto run = Cli(args);
    SCOPED_TRACE(c.Says);
    EXPECT_EQ(run.Exit, c.Exit) << run.Err;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    EXPECT_LT(run.Err.size(), 600u) << "a bad line is named, not quoted whole";
    EXPECT_EQ(Read(LayoutFile()), before);
  }
}

// On a full disk the layout stays as it was and the reason is given, exit 7.
TEST_F(MapCommand, AFullDiskKeepsTheLayout) {
  MakeTable({1, 2});
  ASSERT_EQ(Cli({"map", "import", WriteFile("good.csv", "1,4,0\n2,5,0\n").string()}).Exit, 0);
  const std::string before = Read(LayoutFile());
  if (!FillTheDisk()) GTEST_SKIP() << "no file system of its own can be mounted here";
  const auto run = Cli({"map", "import", WriteFile("new.csv", "1,0,0\n2,1,0\n").string()});
  EXPECT_EQ(run.Exit, 7) << run.Err;
  EXPECT_NE(run.Err.find("RoomLayout.json: No space left on device"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "") << "nothing is said to be placed";
  EXPECT_EQ(Read(LayoutFile()), before);
  const auto out = Cli({"map", "export", (home / "out.csv").string()});
  EXPECT_EQ(out.Exit, 0) << out.Err;
  EXPECT_EQ(Read(home / "out.csv"), "seat,x,y\n1,4,0\n2,5,0\n");
}

TEST_F(MapCommand, TheMapIsDrawnWithoutADisplay) {
  MakeTable({1, 2, 3});
  ASSERT_EQ(Cli({"map", "import", WriteFile("p.csv", "1,0,0\n2,3,0\n3,0,2\n").string()}).Exit, 0);
  env["QT_QPA_PLATFORM"] = "";
  const auto run =
      Cli({"map", "--svg", (home / "m.svg").string(), "--png", (home / "m.png").string()});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const std::string svg = Read(home / "m.svg");
  EXPECT_TRUE(svg.starts_with("<?xml")) << svg;
  // Every seat where the layout puts it, untested before any test, with its unit.
  const auto tile = [&](int seat) {
    const std::size_t at = svg.find("<g id=\"seat-" + std::to_string(seat) + "\">");
    return at == std::string::npos ? std::string() : svg.substr(at, svg.find("</g>", at) - at);
  };
  EXPECT_NE(tile(1).find("fill=\"#bdbdbd\""), std::string::npos) << tile(1);
  EXPECT_NE(tile(2).find(">1002</text>"), std::string::npos) << tile(2);
  const auto x = [&](int seat) {
    const std::string t = tile(seat);
    return std::stod(t.substr(t.find(" x=\"") + 4));
  };
  const auto y = [&](int seat) {
    const std::string t = tile(seat);
    return std::stod(t.substr(t.find(" y=\"") + 4));
  };
  EXPECT_DOUBLE_EQ(y(1), y(2));
  EXPECT_DOUBLE_EQ(x(1), x(3));
  EXPECT_NEAR((y(3) - y(1)) / (x(2) - x(1)), 2 * 0.75 / 3, 0.01) << "rows are 3/4 of a pitch";
  EXPECT_TRUE(Read(home / "m.png").starts_with("\x89PNG"));
}

// After a test against the simulated CU, the map holds each seat's verdict colour and its tip.
TEST_F(MapCommand, TheMapOfTheLastTestShowsTheVerdicts) {
  sim::CuConfig site = test::SteadySite({test::SteadyUnit(1001, 20), test::SteadyUnit(1002, 20)});
  site.Noise = {181, 181, 181, 181};              // a quiet CU: 4 uV
  site.Units[0].CuLevels = {60, 60, 60, 60};      // 201 uV
  site.Units[1].CuLevels = {183, 183, 183, 183};  // 2 uV: below the fail limit
  for (auto& unit : site.Units) unit.AudioLevel = unit.DataLevel = 60;
  Serve(site);
  MakeTable({1, 2});
  // Long enough that the CU's levels cannot use it up before the first unit: the time is looked
  // at before each pass.
  const auto run = Cli({"test", "--device", server->DevicePath(), "--time", "00:00:05"});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  ASSERT_EQ(Cli({"map", "--svg", (home / "m.svg").string()}).Exit, 0);
  const std::string svg = Read(home / "m.svg");
  const auto tile = [&](int seat) {
    const std::size_t at = svg.find("<g id=\"seat-" + std::to_string(seat) + "\">");
    return at == std::string::npos ? std::string() : svg.substr(at, svg.find("</g>", at) - at);
  };
  EXPECT_NE(tile(1).find("fill=\"#2e7d32\""), std::string::npos) << tile(1);
  EXPECT_NE(tile(2).find("fill=\"#c62828\""), std::string::npos) << tile(2);
  EXPECT_NE(tile(2).find("<title>Seat 2, unit 1002\nFail: CU audio 1: 2uV"), std::string::npos)
      << tile(2);
  // The title line names the test's end, the CU and the verdicts' counts.
  const std::string title = svg.substr(svg.find("<text id=\"title\""), 200);
  EXPECT_NE(title.find(">Test ended 20"), std::string::npos) << title;
  EXPECT_NE(title.find(", CU serial 00123456: Pass 1, Weak 0, Fail 1</text>"), std::string::npos)
      << title;
}

// A plan that places two seats of 299: the others stand in rows below them, so the picture is
// about as wide as it is high and every tile carries its unit; with a title and the legend, and
// no word from Qt even without a runtime folder.
TEST_F(MapCommand, APartialPlanMakesAShapelyPictureThatExplainsItself) {
  std::vector<std::int32_t> seats;
  for (std::int32_t s = 1; s <= 299; ++s) seats.push_back(s);
  MakeTable(seats);
  ASSERT_EQ(Cli({"map", "import", WriteFile("p.csv", "1,0,0\n2,1,0\n").string()}).Exit, 0);
  env["QT_QPA_PLATFORM"] = "";
  env["XDG_RUNTIME_DIR"] = "";
  const auto run =
      Cli({"map", "--svg", (home / "m.svg").string(), "--png", (home / "m.png").string()});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  const std::string png = Read(home / "m.png");
  ASSERT_GT(png.size(), 24u);
  const auto word = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  const double width = word(16), height = word(20);
  EXPECT_TRUE(width * 3 >= height && height * 3 >= width) << width << " x " << height;
  const std::string svg = Read(home / "m.svg");
  EXPECT_NE(svg.find("width=\"" + std::to_string(static_cast<int>(width)) + ".0\" height=\"" +
                     std::to_string(static_cast<int>(height)) + ".0\""),
            std::string::npos)
      << svg.substr(0, 300);
  for (std::int32_t seat : seats) {
    const std::size_t at = svg.find("<g id=\"seat-" + std::to_string(seat) + "\">");
    ASSERT_NE(at, std::string::npos) << seat;
    EXPECT_NE(svg.substr(at, svg.find("</g>", at) - at)
                  .find(">" + std::to_string(1000 + seat) + "</text>"),
              std::string::npos)
        << "seat " << seat << " without its unit";
  }
  EXPECT_NE(svg.find(">No finished test: 299 seats of the test list, untested</text>"),
            std::string::npos);
  for (const char* name : {">Pass<", ">Weak<", ">Fail<", ">Not tested<"})
    EXPECT_NE(svg.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace vl
