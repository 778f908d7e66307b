#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "MessageKinds.h"
#include "commthrd.h"

namespace vl {

// What the contact check shows; the main window, the CLI and the tests each have their own.
class CuContactView {
 public:
  virtual ~CuContactView() = default;
  virtual int ShowMessage(const std::string& text, int kind, int buttons, int defaultButton) = 0;
  // The large-unit versions are given only when the CU reports them (CU 3.00 on); otherwise
  // their labels keep their text.
  virtual void ShowVersions(const std::string& cu, const std::string& du7k,
                            const std::optional<std::string>& du8k,
                            const std::optional<std::string>& du16k) = 0;
};

// The main window's contact state.
struct CuContactState {
  std::atomic<bool> CuContactEstablished{false};
  bool DuMeasurementsSupported = false;
  bool FirmwareHintShown = false;  // once per program run
};

// Where the port is: the COM number, or a device path that wins when set.
struct PortChoice {
  int ComPortNumber = 1;
  std::string ComPortDevice;
};

// "1.17" from 117: the first digit, a point, the next two.
std::string FormatVersion(unsigned version);
// A CU serial number as every screen, file and report writes it ("00012345").
std::string SerialText(std::uint32_t serial);

// How a contact attempt ended, and what to tell the user.
struct ContactResult {
  enum Outcome { Made, NoWorker, PortRefused, NoContact, Internal };
  Outcome Value = NoWorker;
  // On failure, why (empty for NoWorker); when made, what was found of an earlier run, or that
  // the settings cannot be kept on disk (Warning), or nothing.
  std::string Message;
  bool Warning = false;
};
// Opens the port (PortNumber, PortDevice as set) and puts the CU under remote control. A CU that
// accepted remote control but failed a later step is released again, its port closed. Both
// programs make contact through it.
ContactResult MakeContact(sercomm& link);

// Opens the port and puts the CU under remote control; shows its own messages on failure.
bool ConnectToCu(sercomm& link, const PortChoice& port, CuContactView& view);

// The contact check before a test or a remote registration: contact, firmware thresholds, the
// once-per-run hint, versions shown, range set, reports the CU still holds cleared. Returns
// the new CuContactEstablished.
bool CheckCuContact(sercomm& link, const PortChoice& port, int offlineCount, CuContactState& state,
                    CuContactView& view);

// "Lost contact with the Central Unit (DEVICE).": what a test or a registration ends with when
// the link has lost the CU.
std::string LostContactText(const sercomm& link);
// "parameter group 2B", "parameter groups 2B, 2C".
std::string ParameterGroupsText(const std::vector<std::uint8_t>& readCodes);
// What a release left changed in the CU, to be written back at the next contact; empty when
// nothing stays changed.
std::string StaysChangedText(const sercomm& link);

// Releases the CU: the contact flag drops first (the level displays and the registration poll
// stop at once), then the CU leaves remote control and the port closes. Returns the result of
// LeaveRemoteControl; the caller decides what a failure means.
RequestResult TakeCuOffline(sercomm& link, std::atomic<bool>& cuContactEstablished);

}  // namespace vl
