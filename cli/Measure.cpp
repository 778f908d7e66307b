/*
 * Implements the levels and measure commands over a CuSession. Both parse their options with
 * ParseCommandLine, then hand a measuring lambda to WithContact. WithContact connects, runs the
 * lambda, reports a lost CU, releases the CU and prints the JSON object the lambda filled, with
 * link_retries added. Each lambda sets session callbacks that fill local state, starts work on the
 * engine, and serves the session until that state shows the result or the wait is interrupted.
 * StatisticsLine and StatisticsJson format one LevelStatistics for text and for JSON.
 */
#include "Measure.h"

#include <unistd.h>

#include <array>
#include <cstdio>

#include "CuSession.h"
#include "Json.h"
#include "TestTable.h"

namespace vl::cli {

namespace {

// Indexed by the channel numbers 0 to 3 that both commands step through.
constexpr std::array<const char*, 4> ChannelNames = {"audio 1", "audio 2", "audio 3", "data"};

std::string StatisticsJson(const LevelStatistics& s) {
  return JsonObject()
      .Add("max", std::int64_t{s.Max})
      .Add("min", std::int64_t{s.Min})
      .Add("mean", std::int64_t{s.Mean})
      .Text();
}

// "audio 1      max  20  min  16  mean  18"
std::string StatisticsLine(const std::string& name, const LevelStatistics& s) {
  // 80 bytes hold an 11-wide name, three values and the newline; snprintf cuts a longer name to
  // fit the buffer.
  char text[80];
  std::snprintf(text, sizeof text, "%-11s  max %3u  min %3u  mean %3u\n", name.c_str(), s.Max,
                s.Min, s.Mean);
  return text;
}

// Connects, runs `measure` and releases the CU whatever happened; then prints the JSON object
// `measure` filled, with the resends of the whole run. Returns the exit status.
int WithContact(const LinkOptions& options, std::ostream& out, std::ostream& err,
                const std::function<int(CuSession&, JsonObject&)>& measure) {
  CuSession session(options);
  // A failed connect skips measure and Release. With --json the failure is still printed as an
  // object on out, the message always goes to err, and the failure's own exit status is returned.
  if (const auto failure = session.Connect(err)) {
    if (options.Json)
      out << JsonObject()
                 .Add("result", RequestResultName(failure->Result))
                 .Add("error", failure->Message)
                 .Add("link_retries", session.Resends())
                 .Text()
          << "\n";
    err << "vlinstall-cli: " << failure->Message << "\n";
    return failure->Exit;
  }
  JsonObject json;
  int status = measure(session, json);
  // A CU lost during measure turns an ExitOk status into ExitNoContact. A status that already
  // reports a failure or an interrupt is kept.
  const bool lost = session.Link().CuLost();
  if (lost) {
    err << "vlinstall-cli: " << LostContactText(session.Link()) << "\n";
    if (status == ExitOk) status = ExitNoContact;
  }
  // Release is told whether contact was lost. Its failure sets the status only when nothing
  // earlier did, so the first failure decides the exit.
  if (const auto failure = session.Release(lost)) {
    if (!failure->Message.empty()) err << "vlinstall-cli: " << failure->Message << "\n";
    if (status == ExitOk) status = failure->Exit;
  }
  // The JSON is printed after the release, so link_retries counts the resends of the whole run,
  // the release included.
  if (options.Json) out << json.Add("link_retries", session.Resends()).Text() << "\n";
  return status;
}

}  // namespace

int RunLevels(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The default is 4 samples per channel; --samples accepts 1 to 20.
  int samples = 4;
  LinkOptions options;
  try {
    // The lambda claims only --samples and its value; returning false leaves every other argument
    // to ParseCommandLine.
    options = ParseCommandLine(args, [&](const std::vector<std::string>& a, std::size_t& i) {
      if (a[i] != "--samples") return false;
      if (i + 1 >= a.size()) throw UsageError{"--samples needs a value"};
      samples = ParseIntOption("--samples", a[++i], 1, 20);
      return true;
    });
  } catch (const UsageError& e) {
    return UsageFailure(err, e, LevelsUsage);
  }

  return WithContact(options, out, err, [&](CuSession& session, JsonObject& o) {
    MeasEngine& engine = session.Engine();
    std::vector<CuLevelResult> results;
    // Each CU level result is appended. results growing past before is the sign that the channel
    // just started has answered.
    session.OnCuLevelResult = [&] { results.push_back(engine.CuLevel()); };
    bool interrupted = false;
    // Channels run one after another, and a failed result stops the loop. results therefore holds
    // successful channels followed by at most one failure; a failure on channel 2, for example,
    // leaves three entries.
    for (std::uint8_t channel = 0; channel < 4 && !interrupted; ++channel) {
      const std::size_t before = results.size();
      engine.StartCuLevelSampling(channel, static_cast<std::uint32_t>(samples));
      interrupted = !session.ServeUntil([&] { return results.size() > before; });
      if (!interrupted && results.back().ResultCode != ResultOk) break;
    }
    // The last result decides the outcome: it is the failing one if any failed. No results, as
    // after an interrupt on channel 0, counts as ResultOk.
    const RequestResult result = results.empty() ? ResultOk : results.back().ResultCode;
    if (options.Json) {
      std::string channels = "[";
      for (const CuLevelResult& r : results) {
        // Only the successful entries before a failure go into the channels array.
        if (r.ResultCode != ResultOk) break;
        if (channels.size() > 1) channels += ",";
        channels += JsonObject()
                        .Add("channel", std::int64_t{r.Channel})
                        .Add("max", std::int64_t{r.Level.Max})
                        .Add("min", std::int64_t{r.Level.Min})
                        .Add("mean", std::int64_t{r.Level.Mean})
                        .Text();
      }
      o.AddRaw("channels", channels + "]").Add("result", RequestResultName(result));
      if (result != ResultOk) o.Add("error", "No contact with the Central Unit");
    } else {
      for (const CuLevelResult& r : results)
        if (r.ResultCode == ResultOk) out << StatisticsLine(ChannelNames[r.Channel], r.Level);
    }
    // An interrupt takes precedence over a sampling failure in the exit status.
    if (interrupted) return int{ExitInterrupted};
    if (result == ResultOk) return int{ExitOk};
    err << "vlinstall-cli: sampling failed: " << RequestResultName(result) << "\n";
    return int{ExitNoContact};
  });
}

int RunMeasure(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::uint32_t> units;
  LinkOptions options;
  try {
    options = ParseCommandLine(args, [&](const std::vector<std::string>& a, std::size_t& i) {
      // Any argument not starting with - is taken as a unit ID from 1 to MaxDelegateUnitID;
      // options are left to ParseCommandLine.
      if (a[i].starts_with("-")) return false;
      units.push_back(
          static_cast<std::uint32_t>(ParseIntOption("UNIT_ID", a[i], 1, MaxDelegateUnitID)));
      return true;
    });
    if (units.empty()) throw UsageError{"name at least one UNIT_ID"};
  } catch (const UsageError& e) {
    return UsageFailure(err, e, MeasureUsage);
  }

  // The progress line is redrawn with carriage returns only when standard error is a terminal, so
  // redirected output gets no partial lines.
  const bool showProgress = isatty(STDERR_FILENO) != 0;
  return WithContact(options, out, err, [&](CuSession& session, JsonObject& o) {
    MeasEngine& engine = session.Engine();
    sercomm& link = session.Link();
    bool done = false;
    std::uint32_t cyclesDone = 0;  // the cycles whose channel level this run stored
    session.OnMeasuredChannel = [&] {
      // The engine's current channel becomes the count of stored channels. Only ChannelLevels
      // entries below cyclesDone are printed for a unit that failed.
      cyclesDone = engine.CurrentChannel();
      if (showProgress)
        err << "\rmeasuring unit " << engine.UnitResult().UnitAddress << ", "
            << ChannelNames[engine.CurrentChannel()] << "   " << std::flush;
    };
    session.OnUnitResult = [&] { done = true; };

    std::string json = "[";
    bool interrupted = false;
    for (const std::uint32_t unit : units) {
      if (link.CuLost()) break;  // the rest would fail at once
      // Each unit starts with the acknowledge and mode calls on address 0 and with done and
      // cyclesDone reset, so the previous unit's result cannot end this wait.
      link.AcknowledgeUnit(0);
      link.SetUnitMode(0, 0);
      done = false;
      cyclesDone = 0;
      engine.StartUnitMeasurement(unit);
      // An interrupted wait ends the loop; the units finished before it stay in json and are still
      // printed.
      if (!session.ServeUntil([&] { return done; })) {
        if (showProgress) err << "\n";
        interrupted = true;
        break;
      }
      const UnitMeasurementResult& r = engine.UnitResult();
      const bool ok = r.ResultCode == ResultOk;
      // A successful unit reports all four channels. A failed one reports only the channels stored
      // before the failure, and JSON shows the rest as null.
      if (ok) cyclesDone = 4;
      if (options.Json) {
        std::string channels = "[";
        for (std::uint32_t c = 0; c < 4; ++c)
          channels += (c ? "," : "") +
                      (c < cyclesDone ? StatisticsJson(r.ChannelLevels[c]) : std::string("null"));
        // Battery, audio and data levels are reported only for a successful unit; otherwise they
        // are null.
        const auto report = [&](const LevelStatistics& s) {
          return ok ? StatisticsJson(s) : std::string("null");
        };
        // Units are joined with a comma once json holds more than the opening bracket, the same
        // pattern every JSON array here uses.
        json += (json.size() > 1 ? "," : "") + JsonObject()
                                                   .Add("unit", std::int64_t{unit})
                                                   .Add("result", RequestResultName(r.ResultCode))
                                                   .AddRaw("channels", channels + "]")
                                                   .AddRaw("battery", report(r.Battery))
                                                   .AddRaw("audio", report(r.AudioLevel))
                                                   .AddRaw("data", report(r.DataLevel))
                                                   .Text();
      } else {
        // The progress line is blanked with 40 spaces before the unit's result, so the two do not
        // share a line on a terminal.
        if (showProgress) err << "\r" << std::string(40, ' ') << "\r" << std::flush;
        out << "unit " << unit << ": " << RequestResultName(r.ResultCode) << "\n";
        for (std::uint32_t c = 0; c < cyclesDone; ++c)
          out << "  " << StatisticsLine(std::string("CU ") + ChannelNames[c], r.ChannelLevels[c]);
        if (ok)
          out << "  " << StatisticsLine("battery", r.Battery) << "  "
              << StatisticsLine("unit audio", r.AudioLevel) << "  "
              << StatisticsLine("unit data", r.DataLevel);
      }
    }
    o.AddRaw("units", json + "]");
    return int{interrupted ? ExitInterrupted : ExitOk};
  });
}

}  // namespace vl::cli
