/*
 * Runs the identify command: parses the link options, connects a CuSession, reads the CU identity
 * from its link, releases the session and prints the identity as text or as one JSON object.
 * Report is the single output path for success and for both failure points. After a connect
 * failure it has no identity to print. After a release failure it still prints the identity
 * already read.
 */
#include "Identify.h"

#include <cstdio>
#include <optional>

#include "CliCommon.h"
#include "CuSession.h"
#include "Json.h"

namespace vl::cli {

namespace {

// Returns null for a CU below version 300, so in JSON the 8k and 16k keys are still present, with
// the value null.
std::optional<std::string> LargeUnitVersion(const CuIdentity& id, std::uint16_t version) {
  if (id.CuVersion < 300) return std::nullopt;  // not read below CU 3.00
  return FormatVersionText(version);
}

void Report(std::ostream& out, std::ostream& err, bool json, const CuIdentity* id,
            RequestResult result, const std::string& error, std::int64_t resends) {
  if (json) {
    JsonObject o;
    if (id) {
      o.Add("cu_version", FormatVersionText(id->CuVersion))
          .Add("du_version_7k", FormatVersionText(id->DuVersion7k))
          .AddOptional("du_version_8k", LargeUnitVersion(*id, id->DuVersion8k))
          .AddOptional("du_version_16k", LargeUnitVersion(*id, id->DuVersion16k))
          .Add("cu_serial", SerialText(id->CuSerialNumber))
          .Add("cu_generation", std::int64_t{id->CuGeneration});
    }
    o.Add("result", RequestResultName(result));
    if (!error.empty()) o.Add("error", error);
    o.Add("link_retries", resends);
    out << o.Text() << "\n";
  } else if (id) {
    out << "CU firmware version:     " << FormatVersionText(id->CuVersion) << "\n"
        << "DU firmware version 7k:  " << FormatVersionText(id->DuVersion7k) << "\n";
    // The same CU 300 limit as LargeUnitVersion, but in text the two lines are left out rather
    // than shown empty.
    if (id->CuVersion >= 300)
      out << "DU firmware version 8k:  " << FormatVersionText(id->DuVersion8k) << "\n"
          << "DU firmware version 16k: " << FormatVersionText(id->DuVersion16k) << "\n";
    out << "CU serial number:        " << SerialText(id->CuSerialNumber) << "\n"
        << "CU generation:           " << id->CuGeneration << "\n";
  }
  // The error goes to err in both modes, so JSON on out stays one object per line.
  if (!error.empty()) err << "vlinstall-cli: " << error << "\n";
}

}  // namespace

int RunIdentify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  LinkOptions options;
  try {
    options = ParseCommandLine(args);
  } catch (const UsageError& e) {
    return UsageFailure(err, e, IdentifyUsage);
  }

  CuSession session(options);
  if (const auto failure = session.Connect(err)) {
    Report(out, err, options.Json, nullptr, failure->Result, failure->Message, session.Resends());
    return failure->Exit;
  }
  // Kept in a local before Release, so it can still be reported if releasing fails.
  const CuIdentity identity = session.Link().Identity();
  if (const auto failure = session.Release()) {
    Report(out, err, options.Json, &identity, failure->Result, failure->Message, session.Resends());
    return failure->Exit;
  }
  Report(out, err, options.Json, &identity, ResultOk, {}, session.Resends());
  // The identity is printed even after an interrupt; only the exit status reports it.
  return Interrupted() ? ExitInterrupted : ExitOk;
}

}  // namespace vl::cli
