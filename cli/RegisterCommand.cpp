/*
 * Runs remote registration from the command line. RunRegister parses options, opens the data
 * module and a CuSession, and wires a RemoteRegistration to TerminalRegistration, which answers
 * every question itself and records each registration. The registration enters its mode, starts
 * with the parsed choices, and the session is served until registration stops, Ctrl+C, loss of the
 * CU or the time limit. Afterwards the registration is closed, the CU released and the test table
 * closed, in that order, before the summary is printed and the exit status chosen.
 */
#include "RegisterCommand.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "CuSession.h"
#include "DataModule1.h"
#include "Json.h"
#include "RemoteRegistration.h"
#include "TestTime.h"

namespace vl::cli {

namespace {

// Remote registration on a terminal: a line per registration on standard output (none with
// --json, which prints one object at the end), messages on standard error. Nobody is asked:
// the options are the operator's answers.
class TerminalRegistration final : public CuContactView, public RemoteRegistrationView {
 public:
  TerminalRegistration(CuSession& session, TestTable& table, bool json, std::ostream& out,
                       std::ostream& err)
      : session_(session), table_(table), json_(json), out_(out), err_(err) {}

  // Each message is printed. Questions of the yes/no kinds return IdYes and all others IdOk, so
  // registration never waits for input.
  int ShowMessage(const std::string& text, int, int buttons, int) override {
    Error(text);
    return buttons == ButtonsYesNo || buttons == ButtonsYesNoCancel ? IdYes : IdOk;
  }
  void ShowVersions(const std::string&, const std::string&, const std::optional<std::string>&,
                    const std::optional<std::string>&) override {}

  // Every yes/no question is answered yes.
  bool AskYesNo(const std::string&) override { return true; }
  void ShowTableError(const std::string& text) override {
    Error(text);
    TableFailed = true;
  }
  void ModeChanged() override {}
  void RunningChanged() override {}
  void StopWaitChanged() override {}
  void ShowContactedCount(std::int32_t) override {}
  // Both arrays are built even without --json. A registration with a seat is an added row; one
  // without a seat is a unit already in the list.
  void Registered(std::uint32_t unit, std::optional<std::int32_t> seat) override {
    if (seat)
      Added += (Added.size() > 1 ? "," : "") +
               JsonObject().Add("seat", std::int64_t{*seat}).Add("unit", std::int64_t{unit}).Text();
    else
      AlreadyListed += (AlreadyListed.size() > 1 ? "," : "") + std::to_string(unit);
    if (json_) return;
    if (seat)
      out_ << "seat " << *seat << ": unit " << unit << std::endl;
    else
      out_ << "unit " << unit << ": already listed" << std::endl;
  }
  // emptied is taken before Finish, so Finish runs in every case. Either failure goes through
  // ShowTableError, which also sets TableFailed.
  void ClearList() override {
    TableWalk walk(table_);
    const bool emptied = table_.Empty();
    if (!walk.Finish() || !emptied) ShowTableError(table_.ErrorText());
  }
  // A second Ctrl+C does not cut the stop short: the CU is acknowledged and released first.
  void WaitUntil(const std::function<bool()>& done) override { session_.Serve(done); }

  // The JSON arrays are left open here; the closing bracket is added when they are printed, so "["
  // plus "]" gives an empty array.
  std::string Added = "[";
  std::string AlreadyListed = "[";
  bool TableFailed = false;  // a row or the emptied list could not be saved

 private:
  void Error(const std::string& text) { err_ << "vlinstall-cli: " << OneLine(text) << "\n"; }

  CuSession& session_;
  TestTable& table_;
  const bool json_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace

int RunRegister(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RemoteRegistration::StartChoices choices;
  std::optional<Tick> timeLimit;  // none: until the expected count or Ctrl+C
  LinkOptions options;
  try {
    options = ParseCommandLine(args, [&](const std::vector<std::string>& a, std::size_t& i) {
      const std::string& name = a[i];
      if (name == "--keypress" || name == "--clear") {
        (name == "--keypress" ? choices.PressKey : choices.ClearList) = true;
        return true;
      }
      if (name != "--expected" && name != "--time") return false;
      if (i + 1 >= a.size()) throw UsageError{name + " needs a value"};
      const std::string& value = a[++i];
      if (name == "--expected") {
        // --expected accepts any whole number from 0 up to the int maximum.
        choices.Expected = ParseIntOption(name, value, 0, std::numeric_limits<int>::max());
      } else {
        const std::int64_t seconds = ParseTestTime(value);
        if (seconds < 0) throw UsageError{"--time takes HH:MM:SS, not \"" + value + "\""};
        // HH:MM:SS becomes seconds times 1000; for example 00:05:00 is 300 seconds, a limit of
        // 300000 ticks.
        timeLimit = static_cast<Tick>(seconds) * 1000;
      }
      return true;
    });
    // --offline is parsed by ParseCommandLine; this command also requires at least 4.
    if (options.Offline < 4) throw UsageError{"--offline takes a whole number from 4 to 20"};
  } catch (const UsageError& e) {
    return UsageFailure(err, e, RegisterUsage);
  }

  TDM1 dataModule;
  if (!CreateDataModule(dataModule, err)) return ExitTable;

  CuSession session(options);
  MeasEngine& engine = session.Engine();
  TerminalRegistration view(session, dataModule.TestTable, options.Json, out, err);
  // The port and the offline count are given as callbacks, so they are read from the link and the
  // options when asked for.
  const RegistrationContext context{
      session.Link(),
      engine,
      session.Contact(),
      view,
      [&] {
        return PortChoice{session.Link().PortNumber, session.Link().PortDevice};
      },
      [&] { return options.Offline; }};
  RemoteRegistration registration(context, dataModule.TestTable, view);
  // Each unit address the engine reports as registered is handed to the registration.
  session.OnRegisteredUnit = [&] {
    registration.AddRegisteredUnit(engine.RegisteredUnitAddress());
  };

  // A failed entry into the mode is ExitInterrupted after Ctrl+C. Otherwise it is ExitPort when
  // the link kept an open error, else ExitNoContact.
  if (!registration.EnterMode()) {
    if (Interrupted()) return ExitInterrupted;
    // The contact check has said why; a port that would not open left its reason.
    return session.Link().OpenErrorText().empty() ? int{ExitNoContact} : int{ExitPort};
  }
  if (Interrupted()) {  // Ctrl+C during the contact check
    registration.LeaveMode();
    return ExitInterrupted;
  }
  registration.Start(choices);
  const Clock& clock = Clock::System();
  const Tick started = clock.Now();
  // The time limit is measured from started with the system clock and checked each time the
  // session asks whether to stop.
  session.Serve([&] {
    return !registration.Running() || Interrupted() || session.Link().CuLost() ||
           (timeLimit && TicksSince(started, clock.Now()) >= *timeLimit);
  });
  const bool lost = session.Link().CuLost();
  if (lost) err << "vlinstall-cli: " << LostContactText(session.Link()) << "\n";
  // Close, release and table close run on every path past the loop. Their failures are only
  // reported, so the JSON summary is still printed.
  registration.Close();
  const auto release = session.ReleaseFailure(lost);
  if (release && !release->Message.empty()) err << "vlinstall-cli: " << release->Message << "\n";
  const bool closed = dataModule.CloseTestTable();
  if (!closed) err << "vlinstall-cli: " << dataModule.TestTable.ErrorText() << "\n";

  if (options.Json)
    out << JsonObject()
               .Add("contacted", std::int64_t{registration.ContactedCount})
               .AddRaw("added", view.Added + "]")
               .AddRaw("already_listed", view.AlreadyListed + "]")
               .Add("link_retries", session.Resends())
               .Text()
        << "\n";
  // Table failures take precedence over a lost CU, and both over a release failure.
  if (!closed || view.TableFailed) return ExitTable;
  if (lost) return ExitNoContact;
  return release ? release->Exit : int{ExitOk};
}

}  // namespace vl::cli
