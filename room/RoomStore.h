#pragma once

#include <QString>
#include <vector>

#include "RoomLayout.h"
#include "RoomMap.h"
#include "TestRun.h"
#include "Verdict.h"

namespace vl {

// The room layout of the test list, in the work folder beside the test table.
inline constexpr const char* RoomLayoutFileName = "RoomLayout.json";
// What the map showed when the last test ended, for drawing it later without the test.
inline constexpr const char* RoomLastTestFileName = "RoomLastTest.json";

// Reads a layout file: a missing file is the automatic layout. False, with the reason, when the
// file cannot be read or is not a layout; `layout` is then unchanged.
bool LoadRoomLayout(const QString& path, RoomLayout& layout, QString& error);
// Writes the layout through a temporary file renamed into place, so the file is always whole.
bool SaveRoomLayout(const QString& path, const RoomLayout& layout, QString& error);

// Writes `bytes` through a temporary file renamed into place; false with the reason.
bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString& error);

// A venue plan (seat,x,y lines) read into the layout and stored. Nothing changes unless it
// succeeds.
struct RoomPlanImport {
  enum Outcome { Imported, BadPlan, NotStored } Result = BadPlan;
  QString Error;  // names the file, and a bad line by its number
  std::size_t Placed = 0;
  std::vector<std::int32_t> Skipped;  // seats not in the test table
};
RoomPlanImport ImportRoomPlan(const QString& planFile, const QString& layoutFile,
                              const std::vector<std::int32_t>& tableSeats, RoomLayout& layout);
// Writes the places as seat,x,y lines; false with the reason.
bool ExportRoomPlan(const QString& planFile, const RoomPlaces& places, QString& error);

// The room as a finished test left it: its tiles, when it ended, the CU and the verdicts' counts.
struct RoomOfTest {
  std::vector<RoomSeat> Seats;
  std::int64_t EndedAt = 0;  // milliseconds since 1970-01-01 UTC
  std::string CuSerial;      // as SerialText writes it
  std::string Verdicts;      // "Pass 12, Weak 1, Fail 1", as VerdictSummary writes it
};
// Written as the layout is. A missing file is a room without seats.
bool SaveRoomOfTest(const QString& path, const RoomOfTest& room, QString& error);
bool LoadRoomOfTest(const QString& path, RoomOfTest& room, QString& error);
// The title line of a picture of the room: "Test ended <local time>, CU serial <serial>: <counts>";
// what a file of an earlier version lacks is left out.
std::string RoomOfTestTitle(const RoomOfTest& room);

// RoomLastTest.json in the work folder, written when a test ends with the tiles as it left them,
// judged by the thresholds and shown in the unit chosen at that moment, with the test's end, the
// CU's serial and the counts of the verdicts; and the room placed for paper from the layout in the
// work folder, for the test's report and its archive.
class LastTestRoom final : public FinishedTestRecord {
 public:
  LastTestRoom(const QString& workFolder, const CuContactState& contact,
               const TestParameters& parameters, const VerdictThresholds& thresholds,
               int rowLengthSetting)
      : path_(workFolder + "/" + RoomLastTestFileName),
        layoutPath_(workFolder + "/" + RoomLayoutFileName),
        contact_(contact),
        parameters_(parameters),
        thresholds_(thresholds),
        rowLength_(rowLengthSetting) {}
  // A layout that cannot be read places the seats in rows; Keep then says why.
  std::string RoomOnPaper(const TestRun& run) override;
  std::string Keep(const TestRun& run, const CuIdentity& cu) override;

 private:
  const QString path_;
  const QString layoutPath_;
  const CuContactState& contact_;
  const TestParameters& parameters_;
  const VerdictThresholds& thresholds_;
  const int rowLength_;
  QString layoutError_;
};

}  // namespace vl
