#include "CuContact.h"

#include <cstdio>

#include "LevelFormat.h"

namespace vl {

namespace {

struct Thresholds {
  unsigned MinimumCu, MinimumDu, FullCu, FullDu;
};

Thresholds ThresholdsFor(std::int32_t generation) {
  return generation == 1 ? Thresholds{117, 125, 119, 126} : Thresholds{203, 201, 213, 206};
}

std::string Hundredths(unsigned value) {
  return FormatFixed(value / 100.0, 2, 3, false);
}

// A CU that keeps reporting must not hold the window for ever: at most this many reports are
// cleared, and the word pair is read only for as long as one reply may take.
constexpr int MaxClearedReports = 256;

void ClearHeldReports(sercomm& link) {
  for (int cleared = 0; cleared < MaxClearedReports; ++cleared) {
    std::uint32_t unit = 0;
    std::uint8_t battery = 0, audio = 0, data = 0;
    if (link.ReadUnitReport(unit, battery, audio, data) != ResultOk) return;
    const Tick start = Clock::System().Now();
    for (;;) {
      std::uint32_t first = 0, second = 0;
      if (link.ReadWordPair(first, second) != ResultOk) return;
      if (first >= second / 2) break;
      if (TicksSince(start, Clock::System().Now()) >= link.ReplyTimeout.load()) return;
    }
    link.AcknowledgeUnit(unit);
    if (unit == 0) return;
  }
}

}  // namespace

std::string FormatVersion(unsigned version) {
  const std::string digits = std::to_string(version);
  return digits.substr(0, 1) + "." + digits.substr(1, 2);
}

bool ConnectToCu(sercomm& link, const PortChoice& port, CuContactView& view) {
  link.PortNumber = port.ComPortNumber;
  link.PortDevice = port.ComPortDevice;
  const std::string device =
      port.ComPortDevice.empty() ? DeviceForPortNumber(port.ComPortNumber) : port.ComPortDevice;
  switch (link.SetPortOpen(true)) {
    case 0:
      break;
    case 1:
      link.SetPortOpen(false);
      return false;
    default:
      link.SetPortOpen(false);
      // The reason names the device it tried.
      view.ShowMessage("Cannot use selected Com-port!\r\n" +
                           (link.OpenErrorText().empty() ? device : link.OpenErrorText()),
                       MessageStop, ButtonsOk, 0);
      return false;
  }
  switch (link.EnterRemoteControl()) {
    case ResultFailed:
      link.SetPortOpen(false);
      view.ShowMessage("No contact with the Central Unit (" + device + ")", MessageStop, ButtonsOk,
                       0);
      return false;
    case ResultNotOpen:
    case ResultBusy:
      link.SetPortOpen(false);
      view.ShowMessage("Internal error! Thread should be free to use.", MessageStop, ButtonsOk, 0);
      return false;
    default:
      return true;
  }
}

bool CheckCuContact(sercomm& link, const PortChoice& port, int offlineCount, CuContactState& state,
                    CuContactView& view) {
  state.CuContactEstablished.store(false, std::memory_order_release);
  link.ReplyTimeout = static_cast<std::uint32_t>(offlineCount) * 1000;
  if (!ConnectToCu(link, port, view)) return false;

  const CuIdentity& id = link.Identity();
  const Thresholds t = ThresholdsFor(id.CuGeneration);
  if (id.CuVersion < t.MinimumCu || id.DuVersion7k < t.MinimumDu) {
    view.ShowMessage("The central unit must be upgraded to central unit firmware version " +
                         Hundredths(t.MinimumCu) + " and delegate unit firmware version " +
                         Hundredths(t.MinimumDu),
                     MessageStop, ButtonsOk, 0);
    TakeCuOffline(link, state.CuContactEstablished);
    return false;
  }
  state.DuMeasurementsSupported = id.CuVersion >= t.FullCu && id.DuVersion7k >= t.FullDu;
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
  const bool large = id.CuVersion >= 300;
  view.ShowVersions(FormatVersion(id.CuVersion), FormatVersion(id.DuVersion7k),
                    large ? std::optional(FormatVersion(id.DuVersion8k)) : std::nullopt,
                    large ? std::optional(FormatVersion(id.DuVersion16k)) : std::nullopt);
  const std::uint8_t low = link.Snapshot().RangeLowerBound;
  link.SetRangeParameter(low, static_cast<std::uint8_t>(low + 1));
  ClearHeldReports(link);
  link.SetUnitMode(0, 0);
  state.CuContactEstablished.store(true, std::memory_order_release);
  return true;
}

std::string LostContactText(const sercomm& link) {
  return "Lost contact with the Central Unit (" + link.DevicePath() + ").";
}

RequestResult TakeCuOffline(sercomm& link, std::atomic<bool>& cuContactEstablished) {
  cuContactEstablished.store(false, std::memory_order_release);
  const RequestResult r = link.LeaveRemoteControl();
  link.SetPortOpen(false);
  return r;
}

std::string SerialText(std::uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(serial));
  return text;
}

}  // namespace vl
