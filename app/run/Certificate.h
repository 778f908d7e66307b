#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TestHistory.h"

// The venue certificate: every seat of the test list with its latest result in the history
// archive, and the rule the re-test marks use for each seat's last verdict.
namespace vl {

// One seat of the certificate.
struct CertifiedSeat {
  std::int32_t SeatNumber = 0;
  std::int32_t DelegateUnitID = 0;  // the unit on the test list now
  // The latest result judged by the certificate's thresholds; its reasons end with "unit
  // exchanged (was N)" when another unit was measured at this seat before. Not tested, with no
  // test, when the seat was not measured since the base or its unit on the list is not the one
  // last measured there.
  UnitVerdict Verdict;
  std::string Battery;                       // as the result grid showed it; empty when no test
  std::int64_t TestId = 0;                   // the test the result comes from; 0 for none
  std::int64_t TestEndedAt = 0;              // milliseconds since 1970-01-01 UTC
  std::optional<std::int32_t> PreviousUnit;  // the unit measured at this seat before
};

// A test the certificate names: the base, and each test a seat's result comes from.
struct CertificateTest {
  std::int64_t Id = 0;
  std::int64_t StartedAt = 0;
  std::int64_t EndedAt = 0;
};

struct Certificate {
  std::int64_t BaseId = 0;
  std::vector<CertificateTest> Tests;  // the base first, then the others oldest first
  std::int64_t From = 0;               // the base test's start
  std::int64_t To = 0;                 // the end of the newest test from the base on
  CuIdentity Identity;                 // as the newest of those tests read it
  VerdictThresholds Thresholds;
  std::vector<CertifiedSeat> Seats;  // in the test list's order
  VerdictSummary Counts;
};

// The certificate of the seats on `list`: for each, the newest archived test from `base` on
// that measured it (a result other than Not tested), judged by `thresholds`. Without `base`, the
// newest test that covered every seat then on the list: a test of all units, or one whose seats
// include every seat on the list now; the oldest test when there is none. Only tests on the
// base test's CU count. Nothing, with `error`, when the archive cannot be read, holds no test
// or has no test `base`.
std::optional<Certificate> MakeCertificate(TestHistory& history,
                                           const std::vector<TestRunTable::Listed>& list,
                                           const VerdictThresholds& thresholds,
                                           std::optional<std::int64_t> base, std::string& error);

// Each seat's last verdict, in the order of `list`: its newest archived result other than Not
// tested on the CU of the newest test, judged by `thresholds`, as the certificate finds it over
// the whole archive. A seat without one, or whose unit on the list is not the one measured
// there, is Not tested. Nothing, with `error`, when the archive cannot be read.
std::optional<std::vector<Verdict>> LastVerdicts(TestHistory& history,
                                                 const std::vector<TestRunTable::Listed>& list,
                                                 const VerdictThresholds& thresholds,
                                                 std::string& error);

}  // namespace vl
