#pragma once

#include "LevelFormat.h"
#include "TestHistory.h"

namespace vl::test {

// A finished test of `units` seats (seat 1, 2, ...), every unit measured over `passes` passes
// with levels that differ by seat and pass, so a mixed-up or half-kept test shows.
inline ArchivedTest MadeTest(int units, int passes, std::uint32_t serial = 12345678) {
  ArchivedTest t;
  t.StartedAt = 1'797'000'000'000 + serial;
  t.EndedAt = t.StartedAt + 65'000;
  t.ProgramVersion = "0.1.0";
  t.RunState = TestDone;
  t.Identity = {301, 215, 0, 310, serial, 2};
  t.Settings.TestWhat = 0;
  t.Settings.MaxTestTime = 60;
  t.Settings.SampleCount = 6;
  t.Settings.Raw = false;
  t.ElapsedTestTime = 65;
  t.CuContactEstablished = true;
  t.DuMeasurementsSupported = true;
  t.CuChannelLevels = {{{30, 10, 20}, {31, 11, 21}, {32, 12, 22}, {33, 13, 23}}};
  t.CuSampled = {true, true, false, true};
  t.MuteLevels = {40, 41, 42, 43};
  t.MuteLevelsRead = true;
  t.RoomOnPaper = "seat,x,y\n1,0,0\n2,1.5,0\n";
  t.Thresholds.WeakEmf = 25 + serial % 7;
  for (int u = 0; u < units; ++u) {
    ArchivedUnit unit;
    ResultRow& r = unit.Row;
    r.SeatNumber = u + 1;
    r.DelegateUnitID = 1000 + u;
    r.ContactCount = passes;
    r.NoContactCount = u % 3;
    r.AnsweredBy = u % 5 == 4 ? 2000 + u : 0;
    const auto step = [&](int k) { return static_cast<std::uint8_t>((u * 7 + k * 13) % 200 + 20); };
    for (int p = 1; p <= passes; ++p) {
      PassLevels pass{p, {}};
      for (std::size_t k = 0; k < 7; ++k)
        pass.Means[k] = static_cast<std::uint8_t>(step(static_cast<int>(k)) + p);
      r.Passes.push_back(pass);
    }
    VoltTriple* levels[] = {&r.CuAudio1, &r.CuAudio2, &r.CuAudio3, &r.CuData,
                            &r.DuAudio,  &r.DuData,   &r.Battery};
    for (int k = 0; k < 7; ++k) {
      const float volts = static_cast<float>(step(k) * 0.01953125) * (k == 6 ? 1.5f : 1.0f);
      *levels[k] = {volts, volts + 0.25f, volts + 0.125f};
    }
    unit.Verdict = static_cast<Verdict>(u % 4);
    if (unit.Verdict != Verdict::Pass)
      unit.Reasons = {"CU audio 2: 12 uV, margin 4.0 dB", "battery 4.41 V"};
    t.Units.push_back(unit);
  }
  return t;
}

// CU steps of a unit's levels over a noise of 1 uV (step 184): 32 is 499 uV, a Pass; 160 is 16
// uV, Weak. A unit that never answered fails; one not reached is Not tested.
constexpr int StrongLevel = 32;
constexpr int WeakLevel = 160;
constexpr int NeverAnswered = 0;
constexpr int NotReached = -1;

// A unit as a test left it, heard at CU step `level` on every channel.
inline ArchivedUnit MeasuredUnit(std::int32_t seat, std::int32_t unit, int level) {
  ArchivedUnit u;
  u.Row.SeatNumber = seat;
  u.Row.DelegateUnitID = unit;
  if (level == NeverAnswered) {
    u.Row.NoContactCount = 4;
    u.Row.UnitStatus = UnitOffline;
  } else if (level != NotReached) {
    u.Row.ContactCount = 3;
    const auto volts = static_cast<float>(level * VoltsPerStep);
    for (VoltTriple* t : {&u.Row.CuAudio1, &u.Row.CuAudio2, &u.Row.CuAudio3, &u.Row.CuData})
      *t = {volts, volts, volts};
  }
  return u;
}

// A test of `units` (of every unit on the list when `all`) on CU `serial`, with 1 uV of noise
// and mute levels of 3 uV on every channel, started `minute` minutes after a fixed moment.
inline ArchivedTest TestOf(std::vector<ArchivedUnit> units, int minute, bool all = false,
                           std::uint32_t serial = 12345678) {
  ArchivedTest t;
  t.StartedAt = 1'797'000'000'000 + 60'000 * std::int64_t{minute};
  t.EndedAt = t.StartedAt + 30'000;
  t.Identity = {301, 215, 0, 0, serial, 2};
  t.Settings.TestWhat = all ? 0 : 1;
  t.CuContactEstablished = true;
  t.CuChannelLevels = {{{184, 184, 184}, {184, 184, 184}, {184, 184, 184}, {184, 184, 184}}};
  t.CuSampled = {true, true, true, true};
  t.MuteLevels = {182, 182, 182, 182};
  t.MuteLevelsRead = true;
  t.Units = std::move(units);
  return t;
}

}  // namespace vl::test
