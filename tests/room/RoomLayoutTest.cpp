#include <gtest/gtest.h>

#include "RoomLayout.h"

namespace vl {
namespace {

TEST(RoomLayout, AutomaticRowsStandInSeatOrder) {
  const RoomLayout layout;
  const RoomPlaces places = layout.Place({5, 1, 30, 2, 4}, 2);
  const RoomPlaces expected = {{1, {0, 0}}, {2, {1, 0}}, {4, {0, 1}}, {5, {1, 1}}, {30, {0, 2}}};
  EXPECT_EQ(places, expected);
  EXPECT_FALSE(layout.IsStored());
}

TEST(RoomLayout, FittingRowLengthGivesTheLargestTiles) {
  struct Case {
    std::size_t Seats;
    double Width, Height, Aspect;
    RoomExtent Placed;
    int Expected;
  };
  const Case cases[] = {
      {0, 800, 600, 1, {}, 1},
      {1, 800, 600, 1, {}, 1},
      {12, 400, 300, 1, {}, 4},
      {12, 300, 400, 1, {}, 3},
      {10, 1000, 100, 1, {}, 10},
      {10, 100, 1000, 1, {}, 1},
      {300, 1260, 600, 0.75, {}, 22},
      {6, 600, 200, 2, {}, 6},
      // Below a placed area: never shorter than it is wide, longer when that gives larger tiles.
      {297, 681, 960, 0.75, {2, 1}, 13},
      {4, 100, 1000, 1, {3, 3.5}, 3},
      {4, 1000, 100, 1, {3, 3.5}, 4},
      {5, 1000, 1000, 1, {40, 2}, 40},
      {0, 800, 600, 1, {2.5, 1}, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FittingRowLength(c.Seats, c.Width, c.Height, c.Aspect, c.Placed), c.Expected)
        << c.Seats << " seats on " << c.Width << " x " << c.Height << " below " << c.Placed.Width
        << " x " << c.Placed.Height;
}

TEST(RoomLayout, AFirstMoveStoresEverySeatWhereItStood) {
  RoomLayout layout;
  const RoomPlaces shown = layout.Place({1, 2, 3, 4}, 2);
  ASSERT_TRUE(layout.Move(shown, 4, {5.3, 0.8}));
  const RoomPlaces expected = {{1, {0, 0}}, {2, {1, 0}}, {3, {0, 1}}, {4, {5.5, 1}}};
  EXPECT_EQ(layout.Stored(), expected);
  // The stored layout no longer follows the row length.
  EXPECT_EQ(layout.Place({1, 2, 3, 4}, 3), expected);
}

TEST(RoomLayout, AMoveOntoAnotherSeatOrOfASeatNotShownIsRefused) {
  RoomLayout layout;
  const RoomPlaces shown = layout.Place({1, 2, 3}, 3);
  EXPECT_FALSE(layout.Move(shown, 1, {1.4, 0.4}));  // snaps to 1.5,0.5: covers seat 2
  EXPECT_FALSE(layout.Move(shown, 9, {7, 7}));
  EXPECT_FALSE(layout.IsStored());
  EXPECT_TRUE(layout.Move(shown, 1, {0.5, 1}));  // beside its old place: only itself is there
  EXPECT_TRUE(layout.Move(layout.Place({1, 2, 3}, 3), 1, {-4, 2000}));
  EXPECT_EQ(layout.Stored().at(1), (RoomPosition{0, RoomMaxCoordinate}));
}

TEST(RoomLayout, SeatsWithoutAPlaceStandInRowsBelowThePlacedOnes) {
  RoomLayout layout;
  layout.Replace({{10, {0, 0}}, {11, {1, 0}}, {12, {2, 0}}, {13, {1.5, 2.5}}});
  const std::vector<std::int32_t> seats = {10, 11, 12, 13, 20, 21, 22, 23};
  EXPECT_EQ(layout.UnplacedCount(seats), 4u);
  // On a narrow page as long as the room is wide (three pitches), one row below the lowest tile.
  const RoomPlaces narrow = PlacesOnPage(layout, seats, 0, 100, 1000);
  EXPECT_EQ(narrow.at(20), (RoomPosition{0, 3.5}));
  EXPECT_EQ(narrow.at(22), (RoomPosition{2, 3.5}));
  EXPECT_EQ(narrow.at(23), (RoomPosition{0, 4.5}));
  EXPECT_EQ(narrow.at(13), (RoomPosition{1.5, 2.5}));
  // On a wide page the row grows beyond the room's width.
  EXPECT_EQ(PlacesOnPage(layout, seats, 0, 1000, 100).at(23), (RoomPosition{3, 3.5}));
  // A row length the operator set holds for them too.
  EXPECT_EQ(PlacesOnPage(layout, seats, 2, 1000, 100).at(22), (RoomPosition{0, 4.5}));
}

// Two seats of a plan and 297 added to the list after it: the rows below the plan make a room
// that a page or a picture can show at a readable size, not a column two tiles wide.
TEST(RoomLayout, APartialPlanWithManyNewSeatsMakesAShapelyRoom) {
  RoomLayout layout;
  layout.Replace({{1, {0, 0}}, {2, {1, 0}}});
  std::vector<std::int32_t> seats;
  for (std::int32_t s = 1; s <= 299; ++s) seats.push_back(s);
  for (const auto& [width, height] : {std::pair{681.0, 960.0}, {1916.0, 800.0}, {773.0, 300.0}}) {
    const RoomExtent room = ExtentOf(PlacesOnPage(layout, seats, 0, width, height));
    const double sides = room.Width / (room.Height * RoomTileAspect);
    const double page = width / height;
    EXPECT_TRUE(sides > page / 1.5 && sides < page * 1.5)
        << width << " x " << height << ": room " << room.Width << " x " << room.Height;
  }
}

TEST(RoomLayout, RemovedSeatsLeaveTheLayout) {
  RoomLayout layout;
  layout.Replace({{1, {0, 0}}, {2, {1, 0}}, {3, {2, 0}}});
  EXPECT_FALSE(layout.KeepOnly({1, 2, 3, 4}));
  EXPECT_TRUE(layout.KeepOnly({1, 3}));
  EXPECT_EQ(layout.Stored(), (RoomPlaces{{1, {0, 0}}, {3, {2, 0}}}));
}

TEST(RoomCsv, AVenuePlanIsReadSnappedAndSeatsNotInTheTableAreLeftOut) {
  const RoomCsvImport r = ParseRoomCsv(
      "\xEF\xBB\xBF Seat, X ,Y\r\n1,0,0\r\n\r\n2, 1.2 ,0\n99,4,4\n3,2.74,1.01", {1, 2, 3, 4});
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Places, (RoomPlaces{{1, {0, 0}}, {2, {1, 0}}, {3, {2.5, 1}}}));
  EXPECT_EQ(r.Skipped, std::vector<std::int32_t>{99});
}

TEST(RoomCsv, ABadLineIsNamedByItsNumberAndNothingIsTaken) {
  struct Case {
    const char* Text;
    const char* Error;
  };
  const Case cases[] = {
      {"seat,x,y\n1,0,0\n2;1;0\n", "line 3: \"2;1;0\" is not seat,x,y"},
      {"1,0,0,4\n", "line 1: \"1,0,0,4\" is not seat,x,y"},
      {"1,0,0\nseat,x,y\n", "line 2: seat \"seat\" is not a whole number"},
      {"1.5,0,0\n", "line 1: seat \"1.5\" is not a whole number"},
      {"\n\n1,-1,0\n", "line 3: x \"-1\" is not a number from 0 to 999"},
      {"1,0,1000\n", "line 1: y \"1000\" is not a number from 0 to 999"},
      {"1,0,nan\n", "line 1: y \"nan\" is not a number from 0 to 999"},
      {"1,,0\n", "line 1: x \"\" is not a number from 0 to 999"},
      {"1,0,0\n2,5,5\n1,3,3\n", "line 3: seat 1 is already on line 1"},
      {"1,0,0\n2,5,5\n3,5.6,4.4\n", "line 3: seat 3 covers seat 2 of line 2"},
  };
  for (const Case& c : cases) {
    const RoomCsvImport r = ParseRoomCsv(c.Text, {1, 2, 3});
    EXPECT_FALSE(r.Ok) << c.Text;
    EXPECT_EQ(r.Error, c.Error);
    EXPECT_TRUE(r.Places.empty());
  }
}

TEST(RoomCsv, AnExportReadsBackAsTheSamePlaces) {
  const RoomPlaces places = {{-3, {0, 0}}, {7, {12.5, 0}}, {2000000000, {998.5, 999}}};
  const std::string text = FormatRoomCsv(places);
  EXPECT_EQ(text, "seat,x,y\n-3,0,0\n7,12.5,0\n2000000000,998.5,999\n");
  const RoomCsvImport r = ParseRoomCsv(text, {-3, 7, 2000000000});
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Places, places);
}

}  // namespace
}  // namespace vl
