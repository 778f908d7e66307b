#pragma once

#include <vector>

#include "RoomMap.h"
#include "TestRun.h"
#include "Verdict.h"

namespace vl {

// A tile per row of the test run, in its order: coloured by the seat's verdict, the unit being
// measured marked, with `tips` its tip (made only when asked: the window makes one on hover).
std::vector<RoomSeat> RoomSeatsOf(const TestRun& run, const CuContactState& contact, bool raw,
                                  const VerdictThresholds& thresholds, bool tips);
// The tip of row `row`: seat and unit, the verdict with its reasons, the mean levels in the unit
// chosen now.
std::string RoomSeatTip(const TestRun& run, std::size_t row, const CuContactState& contact,
                        bool raw, const VerdictThresholds& thresholds);

}  // namespace vl
