/*
 * Clears the contact flag with release ordering before any request to the CU, so a reader that
 * acquires it sees the contact gone first; the port closes whatever LeaveRemoteControl returns.
 */
#include "CuContact.h"

namespace vl {

RequestResult TakeCuOffline(sercomm& link, std::atomic<bool>& cuContactEstablished) {
  cuContactEstablished.store(false, std::memory_order_release);
  const RequestResult r = link.LeaveRemoteControl();
  link.SetPortOpen(false);
  return r;
}

}  // namespace vl
