#include "Identify.h"

#include <cstdio>
#include <optional>

#include "CliCommon.h"
#include "Json.h"

namespace vl::cli {

namespace {

std::optional<std::string> LargeUnitVersion(const CuIdentity& id, std::uint16_t version) {
  if (id.CuVersion < 300) return std::nullopt;  // not read below CU 3.00
  return FormatVersionText(version);
}

void Report(std::ostream& out, std::ostream& err, bool json, const CuIdentity* id,
            RequestResult result, const std::string& error) {
  if (json) {
    JsonObject o;
    if (id) {
      char serial[16];
      std::snprintf(serial, sizeof serial, "%08u", static_cast<unsigned>(id->CuSerialNumber));
      o.Add("cu_version", FormatVersionText(id->CuVersion))
          .Add("du_version_7k", FormatVersionText(id->DuVersion7k))
          .Add("du_version_8k", LargeUnitVersion(*id, id->DuVersion8k))
          .Add("du_version_16k", LargeUnitVersion(*id, id->DuVersion16k))
          .Add("cu_serial", std::string_view(serial))
          .Add("cu_generation", std::int64_t{id->CuGeneration});
    }
    o.Add("result", RequestResultName(result));
    if (!error.empty()) o.Add("error", error);
    out << o.Text() << "\n";
  } else if (id) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08u", static_cast<unsigned>(id->CuSerialNumber));
    out << "CU firmware version:     " << FormatVersionText(id->CuVersion) << "\n"
        << "DU firmware version 7k:  " << FormatVersionText(id->DuVersion7k) << "\n";
    if (id->CuVersion >= 300)
      out << "DU firmware version 8k:  " << FormatVersionText(id->DuVersion8k) << "\n"
          << "DU firmware version 16k: " << FormatVersionText(id->DuVersion16k) << "\n";
    out << "CU serial number:        " << serial << "\n"
        << "CU generation:           " << id->CuGeneration << "\n";
  }
  if (!error.empty()) err << "vlinstall-cli: " << error << "\n";
}

}  // namespace

int RunIdentify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  LinkOptions options;
  try {
    for (std::size_t i = 0; i < args.size(); ++i)
      if (!ParseLinkOption(args, i, options)) throw UsageError{"unknown option " + args[i]};
  } catch (const UsageError& e) {
    err << "vlinstall-cli identify: " << e.Message << "\n"
        << "usage: vlinstall-cli identify [--device PATH | --port N] [--offline N] [--json]\n";
    return ExitUsage;
  }

  sercomm link;
  link.Start();
  ApplyPortChoice(options, link);
  link.ReplyTimeout = static_cast<std::uint32_t>(options.Offline) * 1000;
  if (link.SetPortOpen(true) != 0) {
    Report(out, err, options.Json, nullptr, ResultNotOpen,
           "Cannot use selected Com-port! (" + link.OpenErrorText() + ")");
    return ExitPort;
  }

  const RequestResult entered = link.EnterRemoteControl();
  if (entered != ResultOk) {
    link.SetPortOpen(false);
    const bool noContact = entered == ResultFailed;
    Report(out, err, options.Json, nullptr, entered,
           noContact ? "No contact with the Central Unit" : "Internal link fault");
    return noContact ? ExitNoContact : ExitInternal;
  }
  const CuIdentity identity = link.Identity();
  const RequestResult left = link.LeaveRemoteControl();
  link.SetPortOpen(false);
  if (left != ResultOk) {
    Report(out, err, options.Json, &identity, left,
           "The Central Unit did not confirm leaving remote control");
    return ExitNoContact;
  }
  Report(out, err, options.Json, &identity, ResultOk, {});
  return Interrupted() ? ExitInterrupted : ExitOk;
}

}  // namespace vl::cli
