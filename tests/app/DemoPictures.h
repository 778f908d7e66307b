#pragma once

// What the window picture programs share: the demonstration room on a simulated CU, each of its
// units on the test list, and every question answered Yes ("Stop test?").
#include <cstdio>
#include <optional>

#include "Dialogs.h"
#include "SiteFile.h"
#include "WindowFixture.h"

namespace vl::test {

// The demonstration room; none, with the reason on standard error, when it cannot be read.
inline std::optional<sim::CuConfig> DemoSite() {
  sim::CuConfig site;
  std::string error;
  if (sim::LoadSiteFile(VL_DEMO_SITE, site, &error)) return site;
  std::fprintf(stderr, "%s\n", error.c_str());
  return std::nullopt;
}

// Starts `server` for the next window, seat n holding the n-th unit of `site`; false when the CU
// or the test list could not be set up.
inline bool ServeDemoTestList(sim::SimServer& server, const sim::CuConfig& site) {
  std::vector<std::pair<int, int>> seats;
  for (int seat = 1; seat <= static_cast<int>(site.Units.size()); ++seat)
    seats.emplace_back(seat, static_cast<int>(site.Units[seat - 1].Address));
  if (const std::string error = ServeTestList(server, seats); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  SetDialogScript([](const DialogRequest&) { return 6; });
  return true;
}

}  // namespace vl::test
