/*
 * Runs `history certificate`: parses its options, reads the test list from the data module, builds
 * a certificate from the test history with the saved verdict thresholds, prints it as text or
 * JSON, writes each requested report file and sets the exit status. A usage error returns before
 * any table is opened. Table and history failures return before anything is printed. The --fail-on
 * gate changes the status only when every report was written.
 */
#include "CertificateCommand.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <limits>

#include "CertificateReport.h"
#include "CliCommon.h"
#include "DataModule1.h"
#include "HistoryCommand.h"
#include "Json.h"
#include "PathText.h"
#include "ReportFile.h"
#include "RoomStore.h"
#include "TestCommand.h"
#include "TestListTable.h"

namespace vl::cli {

namespace {

// The command's options; Reports keeps the files in the order given, repeats included.
struct CertificateRequest {
  std::optional<std::int64_t> Since;
  bool Json = false;
  std::vector<std::string> Reports;
  std::optional<Verdict> FailOn;
};

// --json takes no value, while the other three take the next argument. A repeated --since or
// --fail-on keeps the last one, and each --report adds a file. Unknown options, bare arguments, a
// missing value and a report name whose format ReportFormatOf does not know all throw UsageError.
// Example: {"--since", "30", "--json"} gives Since 30 and Json true.
CertificateRequest Parse(const std::vector<std::string>& args) {
  CertificateRequest r;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      r.Json = true;
      continue;
    }
    if (a != "--since" && a != "--report" && a != "--fail-on")
      throw UsageError{a.starts_with("-") ? "history certificate has no option " + a
                                          : "unexpected argument " + a};
    if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
    const std::string& value = args[++i];
    if (a == "--since") {
      // Bounded to 1..INT_MAX by ParseIntOption, although stored as a 64-bit value.
      r.Since = ParseIntOption(a, value, 1, std::numeric_limits<int>::max());
    } else if (a == "--fail-on") {
      r.FailOn = ParseFailOn(value);
    } else {
      if (!ReportFormatOf(QString::fromStdString(value)))
        throw UsageError{"--report writes .pdf, .rtf or .xls, not \"" + value + "\""};
      r.Reports.push_back(value);
    }
  }
  return r;
}

// Milliseconds since the epoch as UTC ISO text with milliseconds; 0 gives
// "1970-01-01T00:00:00.000Z".
std::string IsoDate(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

std::string Json(const Certificate& c) {
  std::string tests = "[";
  for (const CertificateTest& t : c.Tests)
    tests += (tests.size() > 1 ? "," : "") + JsonObject()
                                                 .Add("id", t.Id)
                                                 .Add("started", IsoDate(t.StartedAt))
                                                 .Add("ended", IsoDate(t.EndedAt))
                                                 .Text();
  std::string seats = "[";
  for (const CertifiedSeat& s : c.Seats) {
    JsonObject o;
    o.Add("seat", std::int64_t{s.SeatNumber}).Add("unit", std::int64_t{s.DelegateUnitID});
    AddVerdictJson(o, s.Verdict);
    // A seat without a test passes no battery value and gets null test and date fields.
    o.AddOptional("battery", s.TestId ? std::optional(s.Battery) : std::nullopt);
    if (s.TestId)
      o.Add("test", s.TestId).Add("date", IsoDate(s.TestEndedAt));
    else
      o.AddRaw("test", "null").AddRaw("date", "null");
    // "was_unit" is written only when the seat has a previous unit.
    if (s.PreviousUnit) o.Add("was_unit", std::int64_t{*s.PreviousUnit});
    seats += (seats.size() > 1 ? "," : "") + o.Text();
  }
  return JsonObject()
      .Add("base", c.BaseId)
      .Add("from", IsoDate(c.From))
      .Add("to", IsoDate(c.To))
      .AddRaw("cu", JsonObject()
                        .Add("version", FormatVersionText(c.Identity.CuVersion))
                        .Add("serial", SerialText(c.Identity.CuSerialNumber))
                        .Text())
      .AddRaw("tests", tests + "]")
      .AddRaw("seats", seats + "]")
      .AddRaw("summary", SummaryJson(c.Counts, c.Thresholds))
      .Text();
}

// Text form: a header, one line per threshold rule, then a table whose first line holds the column
// titles, and the counts last.
void PrintText(const Certificate& c, std::ostream& out) {
  out << "Venue certificate, CU " << SerialText(c.Identity.CuSerialNumber) << " (version "
      << FormatVersionText(c.Identity.CuVersion) << ")\n"
      << "Period: " << CertificatePeriodText(c).toStdString() << "\n"
      << "Tests: " << CertificateTestsText(c).toStdString() << "\n";
  for (const QString& rule : ThresholdRules(c.Thresholds)) out << rule.toStdString() << "\n";
  std::vector<std::vector<std::string>> lines(1);
  for (const char* title : CertificateColumns) lines[0].push_back(title);
  for (const CertifiedSeat& s : c.Seats) {
    lines.emplace_back();
    for (const QString& text : CertificateLineTexts(s)) lines.back().push_back(text.toStdString());
  }
  // Numbers to the right, texts to the left.
  PrintColumns(out, lines, {false, false, true, true, true, false, true, true});
  out << c.Counts.Text() << "\n";
}

// The room page: the seats placed as the room layout in the work folder has them.
RoomMapData CertificateRoom(const Certificate& c, std::ostream& err) {
  RoomLayout layout;
  QString error;
  // A layout that fails to load is reported on `err`, but the room page is still made from the
  // layout as it then stands.
  if (!LoadRoomLayout(QString::fromStdString(PathUtf8(WorkFolder() / RoomLayoutFileName)), layout,
                      error))
    err << "vlinstall-cli: " << error.toStdString() << "\n";
  return PaperRoom(layout, CertificateRoomSeats(c), RoomRowLength());
}

}  // namespace

int RunHistoryCertificate(const std::vector<std::string>& args, std::ostream& out,
                          std::ostream& err) {
  CertificateRequest request;
  try {
    request = Parse(args);
  } catch (const UsageError& e) {
    // A usage error returns before any table or history is opened.
    return UsageFailure(err, e, HistoryUsage);
  }
  std::vector<TestRunTable::Listed> list;
  {
    // The data module lives only in this block; only the listed rows are kept after it closes.
    TDM1 dataModule;
    if (!CreateDataModule(dataModule, err)) return ExitTable;
    list = TestListTable(dataModule.TestTable).Rows();
  }
  TestHistory history;
  std::string error;
  std::optional<Certificate> certificate;
  // When the history cannot be opened, its own error text is printed; when MakeCertificate fails,
  // the text it put in `error` is printed instead.
  if (history.Open(WorkFolder() / TestHistoryFile, false))
    certificate = MakeCertificate(history, list, SavedVerdictThresholds(), request.Since, error);
  else
    error = history.ErrorText();
  if (!certificate) {
    err << "vlinstall-cli: " << error << "\n";
    return ExitHistory;
  }
  const Certificate& c = *certificate;
  if (request.Json)
    out << Json(c) << "\n";
  else
    PrintText(c, out);
  int status = ExitOk;
  if (!request.Reports.empty()) {
    // The report is built once, stamped with the current time, and written to every requested
    // file.
    const TSignalLevelTestQuickReport report =
        CertificateReport(c, CertificateRoom(c, err), QDateTime::currentDateTime());
    for (const std::string& file : request.Reports) {
      const QString name = QString::fromStdString(file);
      // ReportFormatOf has a value here because Parse rejected names without one.
      const QString failed = WriteReportFile(report, *ReportFormatOf(name), name);
      // A failed file is reported and the remaining files are still written; the status becomes
      // ExitReport.
      if (failed.isEmpty()) continue;
      err << "vlinstall-cli: " << failed.toStdString() << "\n";
      status = ExitReport;
    }
  }
  const auto gated = [&](const CertifiedSeat& s) {
    // Dereferences FailOn, so it may only be called when FailOn is set; the && below ensures this.
    return AtOrBelow(s.Verdict.Value, *request.FailOn);
  };
  // Any seat whose verdict is at or below the --fail-on level gives ExitVerdict, but only if no
  // report failed.
  if (status == ExitOk && request.FailOn && std::ranges::any_of(c.Seats, gated))
    status = ExitVerdict;
  return status;
}

}  // namespace vl::cli
