/*
 * Runs the map subcommands. RunMapCommand parses the arguments into one of two things: a plan file
 * to import or export, or SVG and PNG output paths. It then opens the data module and fills a
 * MapData from the test table's rows and the work folder's layout and last-test paths. The layout
 * is loaded before any branch runs. ImportPlan replaces the layout from a seat,x,y file,
 * ExportPlan writes the seats' paper places, and DrawMap renders the last test, or the untested
 * list when there is none. Each helper reports through Failure, which prefixes the message and
 * hands the exit status back.
 */
#include "MapCommand.h"

#include <QBuffer>
#include <QFile>

#include "CliCommon.h"
#include "DataModule1.h"
#include "PathText.h"
#include "RoomPainter.h"
#include "RoomStore.h"
#include "TestListTable.h"

namespace vl::cli {

namespace {

// What every map subcommand starts from: the seats of the test table and their layout.
struct MapData {
  // Seat numbers in test-table row order, passed to ImportRoomPlan. The seats it skips are the
  // ones reported as not in the test table.
  std::vector<std::int32_t> Seats;
  std::vector<RoomSeat> Untested;  // the test table's seats as they look before a test
  RoomLayout Layout;
  QString LayoutFile;
  QString LastTestFile;
};

// Writes the message on one line with the program prefix and returns status unchanged, so callers
// can write return Failure(...) in one step.
int Failure(std::ostream& err, const QString& text, int status) {
  err << "vlinstall-cli: " << text.toStdString() << "\n";
  return status;
}

int ImportPlan(const QString& file, MapData& data, std::ostream& out, std::ostream& err) {
  const RoomPlanImport plan = ImportRoomPlan(file, data.LayoutFile, data.Seats, data.Layout);
  // A plan the importer rejects as BadPlan is an input error (ExitInput); any other result that is
  // not Imported is ExitReport.
  if (plan.Result != RoomPlanImport::Imported)
    return Failure(err, plan.Error,
                   plan.Result == RoomPlanImport::BadPlan ? int{ExitInput} : int{ExitReport});
  out << plan.Placed << " seats placed from " << file.toStdString() << "\n";
  // Skipped seats do not fail the import; they are only listed on err. For example, Skipped {12,
  // 40} prints "left out, not in the test table: seat 12, 40".
  if (!plan.Skipped.empty()) {
    err << "left out, not in the test table: seat";
    for (std::size_t i = 0; i < plan.Skipped.size(); ++i)
      err << (i ? ", " : " ") << plan.Skipped[i];
    err << "\n";
  }
  return ExitOk;
}

int ExportPlan(const QString& file, const MapData& data, std::ostream& out, std::ostream& err) {
  // Places are laid out from the current layout and the untested seats, with the same row length
  // that drawing uses. The exported file therefore never carries a test's tile colours.
  const RoomPlaces places = PaperRoom(data.Layout, data.Untested, RoomRowLength()).Places;
  QString error;
  if (!ExportRoomPlan(file, places, error)) return Failure(err, error, ExitReport);
  out << places.size() << " seats written to " << file.toStdString() << "\n";
  return ExitOk;
}

// A drawing file: the tiles of the last test where the layout places them, at a pitch that keeps
// every number readable, under a title line and the legend; without a finished test, the test
// list's seats untested.
int DrawMap(const QString& svg, const QString& png, const MapData& data, std::ostream& err) {
  // Only a load failure is an error here. An empty seat list after loading means there is no
  // finished test.
  RoomOfTest last;
  QString error;
  if (!LoadRoomOfTest(data.LastTestFile, last, error)) return Failure(err, error, ExitInput);
  const bool tested = !last.Seats.empty();
  std::string title = tested ? RoomOfTestTitle(last)
                             : "No finished test: " + std::to_string(data.Untested.size()) +
                                   " seats of the test list, untested";
  // last.Seats is moved only when a test was found; otherwise the Untested copy is laid out.
  const RoomMapPicture picture(
      PaperRoom(data.Layout, tested ? std::move(last.Seats) : data.Untested, RoomRowLength()),
      std::move(title));
  // An empty path skips that format, so --svg alone or --png alone writes one file. The SVG is
  // written first, so its failure returns before any PNG is made.
  if (!svg.isEmpty() && !WriteFileWhole(svg, QByteArray::fromStdString(RoomSvg(picture)), error))
    return Failure(err, error, ExitReport);
  if (!png.isEmpty()) {
    QByteArray bytes;
    // The PNG is encoded into memory and written through WriteFileWhole, so a file error comes
    // back as text, the same way the SVG's does.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    RoomImage(picture).save(&buffer, "PNG");
    if (!WriteFileWhole(png, bytes, error)) return Failure(err, error, ExitReport);
  }
  return ExitOk;
}

}  // namespace

int RunMapCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  QString plan, svg, png;
  bool import = false;
  try {
    // Exactly two arguments starting with import or export select a plan file. Anything else is
    // parsed as --svg/--png pairs, for example "map --svg a.svg --png b.png".
    if (args.size() == 2 && (args[0] == "import" || args[0] == "export")) {
      import = args[0] == "import";
      plan = QString::fromStdString(args[1]);
      if (plan.isEmpty()) throw UsageError{"map " + args[0] + " needs a file name"};
    } else {
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--svg" && args[i] != "--png")
          throw UsageError{(args[i].starts_with("-") ? "unknown option " : "unexpected argument ") +
                           args[i]};
        // Each option needs a non-empty next argument, which ++i below consumes. A repeated option
        // keeps its last file.
        if (i + 1 >= args.size() || args[i + 1].empty())
          throw UsageError{args[i] + " needs a file name"};
        QString& file = args[i] == "--svg" ? svg : png;
        file = QString::fromStdString(args[++i]);
      }
      if (svg.isEmpty() && png.isEmpty())
        throw UsageError{"map needs import, export, --svg or --png"};
    }
  } catch (const UsageError& e) {
    return UsageFailure(err, e, MapUsage);
  }
  TDM1 dataModule;
  if (!CreateDataModule(dataModule, err)) return ExitTable;
  MapData data;
  // One Seats entry and one untested RoomSeat are added per listed row, in the list's order, so
  // the two vectors stay parallel.
  for (const TestRunTable::Listed& row : TestListTable(dataModule.TestTable).Rows()) {
    data.Seats.push_back(row.SeatNumber);
    data.Untested.push_back({row.SeatNumber, row.DelegateUnitID, RoomUntestedFill, false, {}});
  }
  data.LayoutFile = QString::fromStdString(PathUtf8(dataModule.WorkFolder / RoomLayoutFileName));
  data.LastTestFile =
      QString::fromStdString(PathUtf8(dataModule.WorkFolder / RoomLastTestFileName));
  QString error;
  // A layout that cannot be read is replaced only by an import, never overwritten otherwise.
  if (!LoadRoomLayout(data.LayoutFile, data.Layout, error) && !import)
    return Failure(err, error, ExitInput);
  // With no plan file the arguments were --svg/--png pairs, so drawing is the only remaining case.
  if (plan.isEmpty()) return DrawMap(svg, png, data, err);
  return import ? ImportPlan(plan, data, out, err) : ExportPlan(plan, data, out, err);
}

}  // namespace vl::cli
