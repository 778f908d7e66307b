#pragma once

#include <atomic>

#include "commthrd.h"

namespace vl {

// Releases the CU: the contact flag drops first (the level displays and the registration poll
// stop at once), then the CU leaves remote control and the port closes. Returns the result of
// LeaveRemoteControl; the caller decides what a failure means.
RequestResult TakeCuOffline(sercomm& link, std::atomic<bool>& cuContactEstablished);

}  // namespace vl
