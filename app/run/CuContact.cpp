/*
 * Makes and checks contact with the Central Unit over a sercomm link and turns each outcome into
 * the text the user sees. MakeContact opens the port and puts the CU under remote control, closing
 * the port again on each failing path. ConnectToCu shows the outcome's message through a
 * CuContactView. CheckCuContact adds the firmware thresholds, the once-per-state hint, the version
 * display and the range and report setup. The shared CuContactEstablished flag is dropped at the
 * start of a check and raised only as its last step, and TakeCuOffline drops it before releasing
 * the CU.
 */
#include "CuContact.h"

#include <cstdio>
#include <ctime>

#include "LevelFormat.h"

namespace vl {

namespace {

// Firmware versions in hundredths, as Hundredths and FormatVersion print them. The Minimum pair is
// what a test needs at all; the Full pair is what delegate unit levels need.
struct Thresholds {
  unsigned MinimumCu, MinimumDu, FullCu, FullDu;
};

// Generation 1 has its own set; every other generation value, 0 included, takes the second.
// Example: generation 1 needs at least 117 and 125, shown as 1.17 and 1.25.
Thresholds ThresholdsFor(std::int32_t generation) {
  return generation == 1 ? Thresholds{117, 125, 119, 126} : Thresholds{203, 201, 213, 206};
}

// 117 becomes "1.17". The width of 3 never adds spaces, since two decimals already give at least
// four characters.
std::string Hundredths(unsigned value) {
  return FormatFixed(value / 100.0, 2, 3, false);
}

// A CU that keeps reporting must not hold the window for ever: at most this many reports are
// cleared, and the word pair is read only for as long as one reply may take.
constexpr int MaxClearedReports = 256;

// Each pass takes one held unit report, then rereads the word pair until first is at least half of
// second, then acknowledges that unit. Example: with second 8, a first of 3 reads again and 4 goes
// on. A failed read, a wait past ReplyTimeout, or an acknowledged unit 0 ends the clearing without
// reporting anything.
void ClearHeldReports(sercomm& link) {
  for (int cleared = 0; cleared < MaxClearedReports; ++cleared) {
    std::uint32_t unit = 0;
    std::uint8_t battery = 0, audio = 0, data = 0;
    if (link.ReadUnitReport(unit, battery, audio, data) != ResultOk) return;
    // The timer restarts for each report, so every report gets its own full timeout.
    const Tick start = Clock::System().Now();
    for (;;) {
      std::uint32_t first = 0, second = 0;
      if (link.ReadWordPair(first, second) != ResultOk) return;
      if (first >= second / 2) break;
      if (TicksSince(start, Clock::System().Now()) >= link.ReplyTimeout.load()) return;
    }
    link.AcknowledgeUnit(unit);
    // Unit 0 is still acknowledged before the loop stops on it.
    if (unit == 0) return;
  }
}

std::string DeviceOf(const sercomm& link) {
  return link.DevicePath();
}

// Uses each platform's reentrant localtime variant, so no shared static tm is involved. The text
// has year, month, day, hours and minutes, with no seconds.
std::string LocalTime(std::int64_t secondsSince1970) {
  const auto t = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// Which request of the contact went unanswered; the CU has accepted remote control unless it
// was the first.
std::string EnterFailureText(const sercomm& link) {
  const std::string device = " (" + DeviceOf(link) + ")";
  // Any code other than the two named ones is printed as two upper-case hex digits. For example,
  // 0x2B gives "parameter group 2B"; hex holds those two digits plus the terminator.
  switch (const std::uint8_t code = link.EnterFailedAt()) {
    case 0x28:
      return "No contact with the Central Unit" + device;
    case 0x05:
      return "The Central Unit did not answer the firmware version request" + device + ".";
    default: {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", code);
      return "The Central Unit did not answer the parameter group " + std::string(hex) +
             " request" + device + ".";
    }
  }
}

// What the contact did with the settings an earlier run left in the CU; empty when it left none.
std::string EarlierRunText(const sercomm& link) {
  const EarlierRunSettings& earlier = link.EarlierRun();
  const std::string cu = "The Central Unit " + SerialText(link.Identity().CuSerialNumber);
  const std::string run = "a run interrupted on " + LocalTime(earlier.TakenAt);
  // The first sentence appears whenever groups were found to write back, confirmed or not. The
  // changed-by-others sentence follows after a space, or starts with the CU prefix when it stands
  // alone.
  std::string text;
  if (!earlier.WrittenBack.empty() || !earlier.NotWrittenBack.empty())
    text = cu + " still holds settings of " + run + "; they are written back.";
  if (!earlier.NotWrittenBack.empty())
    text += " The CU did not confirm " + ParameterGroupsText(earlier.NotWrittenBack) +
            ": tried again when it is released.";
  if (!earlier.ChangedByOthers.empty())
    text += (text.empty() ? cu + ": " : " ") + ParameterGroupsText(earlier.ChangedByOthers) +
            " of " + run + " changed since by someone else: left as found.";
  return text;
}

}  // namespace

// Codes are joined in the given order, with no sorting or duplicate removal. {0x2B, 0x2C} gives
// "parameter groups 2B, 2C", and an empty vector gives "parameter group " with no codes.
std::string ParameterGroupsText(const std::vector<std::uint8_t>& readCodes) {
  std::string list;
  for (const std::uint8_t code : readCodes) {
    char text[8];
    std::snprintf(text, sizeof text, "%s%02X", list.empty() ? "" : ", ", code);
    list += text;
  }
  return (readCodes.size() > 1 ? "parameter groups " : "parameter group ") + list;
}

std::string StaysChangedText(const sercomm& link) {
  const std::vector<std::uint8_t> changed = link.ChangedGroups();
  if (changed.empty()) return {};
  // The verb and pronoun follow the count, so one group reads "stays changed; it is".
  const bool one = changed.size() == 1;
  return "The CU's settings could not all be restored: " + ParameterGroupsText(changed) +
         (one ? " stays changed; it is" : " stay changed; they are") +
         " written back at the next contact.";
}

ContactResult MakeContact(sercomm& link) {
  // SetPortOpen's result picks the path. 0 goes on; 1 gives NoWorker with an empty message; any
  // other value gives PortRefused. The port is closed before each of these failures returns.
  switch (link.SetPortOpen(true)) {
    case 0:
      break;
    case 1:
      link.SetPortOpen(false);
      return {ContactResult::NoWorker, {}};
    default:
      link.SetPortOpen(false);
      // The reason names the device it tried.
      return {ContactResult::PortRefused,
              "Cannot use selected Com-port!\r\n" +
                  (link.OpenErrorText().empty() ? DeviceOf(link) : link.OpenErrorText())};
  }
  switch (link.EnterRemoteControl()) {
    case ResultOk: {
      // A made contact can still carry a message: the earlier-run text, with the keep-on-disk
      // warning joined on a new line. Warning then makes ConnectToCu show it as a warning rather
      // than information.
      ContactResult made{ContactResult::Made, EarlierRunText(link)};
      if (!link.KeepError().empty()) {
        made.Message += (made.Message.empty() ? "" : "\r\n") +
                        std::string("The Central Unit's settings cannot be kept on disk (") +
                        link.KeepError() + "): they are written back when it is released.";
        made.Warning = true;
      }
      return made;
    }
    case ResultFailed: {
      // Only a CU still found under remote control is released. The changed-groups text is added
      // only when that release fails and ChangedGroups is not empty.
      std::string text = EnterFailureText(link);
      // It took remote control: it is released, and what was already changed written back.
      if (link.RemoteControlActive() && link.LeaveRemoteControl() != ResultOk)
        if (const std::string changed = StaysChangedText(link); !changed.empty())
          text += "\r\n" + changed;
      link.SetPortOpen(false);
      return {ContactResult::NoContact, text};
    }
    default:
      // Any other result of EnterRemoteControl counts as Internal.
      link.SetPortOpen(false);
      return {ContactResult::Internal, "Internal error! Thread should be free to use."};
  }
}

// Takes the first digit and the next two: 117 gives "1.17", 300 gives "3.00".
std::string FormatVersion(unsigned version) {
  const std::string digits = std::to_string(version);
  return digits.substr(0, 1) + "." + digits.substr(1, 2);
}

bool ConnectToCu(sercomm& link, const PortChoice& port, CuContactView& view) {
  // The port fields are set on the link before MakeContact opens it. An outcome with no message
  // shows no dialog. A failure shows a stop box; a made contact shows a warning or information
  // box.
  link.PortNumber = port.ComPortNumber;
  link.PortDevice = port.ComPortDevice;
  const ContactResult contact = MakeContact(link);
  if (contact.Message.empty()) return contact.Value == ContactResult::Made;
  const int kind = contact.Value != ContactResult::Made ? MessageStop
                   : contact.Warning                    ? MessageWarning
                                                        : MessageInformation;
  view.ShowMessage(contact.Message, kind, ButtonsOk, 0);
  return contact.Value == ContactResult::Made;
}

bool CheckCuContact(sercomm& link, const PortChoice& port, int offlineCount, CuContactState& state,
                    CuContactView& view) {
  // The flag drops first so nothing reading it treats the CU as contacted while the check runs. It
  // is raised again only after every later step has passed.
  state.CuContactEstablished.store(false, std::memory_order_release);
  // offlineCount times 1000 becomes the reply timeout that ClearHeldReports waits by. With 0, the
  // first unmatched word pair ends the wait.
  link.ReplyTimeout = static_cast<std::uint32_t>(offlineCount) * 1000;
  if (!ConnectToCu(link, port, view)) return false;

  const CuIdentity& id = link.Identity();
  const Thresholds t = ThresholdsFor(id.CuGeneration);
  // Example for generation 1: CU 118 with DU 125 passes this minimum. Because 118 is below the
  // full 119, DuMeasurementsSupported is false and the hint follows.
  if (id.CuVersion < t.MinimumCu || id.DuVersion7k < t.MinimumDu) {
    view.ShowMessage("The central unit must be upgraded to central unit firmware version " +
                         Hundredths(t.MinimumCu) + " and delegate unit firmware version " +
                         Hundredths(t.MinimumDu),
                     MessageStop, ButtonsOk, 0);
    TakeCuOffline(link, state.CuContactEstablished);
    return false;
  }
  state.DuMeasurementsSupported = id.CuVersion >= t.FullCu && id.DuVersion7k >= t.FullDu;
  // FirmwareHintShown persists in the state across calls, so the hint appears once per state
  // object. Cancelling it releases the CU just as too-old firmware does.
  if (!state.DuMeasurementsSupported && !state.FirmwareHintShown) {
    state.FirmwareHintShown = true;
    const std::string hint =
        "To make best use of this test, upgrade the central unit to firmware version " +
        Hundredths(t.FullCu) + " and delegate unit firmware version " + Hundredths(t.FullDu) +
        " or later.\r\nThe test will still run but will not report delegate unit receiver "
        "levels.";
    if (view.ShowMessage(hint, MessageInformation, ButtonsOkCancel, 0) == IdCancel) {
      TakeCuOffline(link, state.CuContactEstablished);
      return false;
    }
  }
  // From CU version 300 on, the 8k and 16k versions are passed; below that, nullopt leaves their
  // labels as they are.
  const bool large = id.CuVersion >= 300;
  view.ShowVersions(FormatVersion(id.CuVersion), FormatVersion(id.DuVersion7k),
                    large ? std::optional(FormatVersion(id.DuVersion8k)) : std::nullopt,
                    large ? std::optional(FormatVersion(id.DuVersion16k)) : std::nullopt);
  const std::uint8_t low = link.Snapshot().RangeLowerBound;
  // The range runs from the lower bound held in the link's snapshot to one above it. It is set
  // before held reports are cleared and the unit mode reset, and the contact flag is raised only
  // after all three.
  link.SetRangeParameter(low, static_cast<std::uint8_t>(low + 1));
  ClearHeldReports(link);
  link.SetUnitMode(0, 0);
  state.CuContactEstablished.store(true, std::memory_order_release);
  return true;
}

std::string LostContactText(const sercomm& link) {
  return "Lost contact with the Central Unit (" + link.DevicePath() + ").";
}

// The flag drops before LeaveRemoteControl, and the port closes whatever that call returns.
RequestResult TakeCuOffline(sercomm& link, std::atomic<bool>& cuContactEstablished) {
  cuContactEstablished.store(false, std::memory_order_release);
  const RequestResult r = link.LeaveRemoteControl();
  link.SetPortOpen(false);
  return r;
}

std::string SerialText(std::uint32_t serial) {
  char text[16];
  // %08u pads to eight digits, so 12345 gives "00012345"; longer serials are not cut.
  std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(serial));
  return text;
}

}  // namespace vl
