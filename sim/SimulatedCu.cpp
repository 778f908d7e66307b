/*
 * Emulates the CU's side of the link. Handle takes each parsed request frame under mutex_, logs
 * it, lets Respond build the answer, then applies the configured faults (ignore, drop, corrupt,
 * delay) before returning the reply for the server to encode. Respond routes unit commands to
 * UnitCommand, handles the address-0 commands itself, and passes everything else to GroupCommand,
 * which reads and writes the version-dependent parameter groups. Key presses become timed reports
 * that TakeReport hands out most overdue first. Levels come from a queue, or from per-channel
 * noise and the transmitting unit's levels varied by levelRng_. Public methods lock mutex_;
 * private helpers expect it held.
 */
#include "SimulatedCu.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace vl::sim {

namespace {

// The one-byte payload of every plain acknowledgement; WordPair's reply also starts with it.
constexpr std::uint8_t AckCode = 0x02;

// A parameter group: read with one command, written with another that carries some of its bytes.
struct ParameterGroup {
  std::uint8_t Read;
  std::uint8_t Write;
  // For example, Read 0x16 has Size 6 and Carried 0b1001, so its write brings exactly two bytes,
  // stored at group bytes 0 and 3. Read 0x2B has 0b11 with StoreFlag, so its write is three bytes,
  // the last 01.
  std::uint8_t Size;
  std::uint8_t Carried;       // bit n set: the write carries group byte n (in ascending order)
  bool StoreFlag;             // the write ends with 01
  // The groups read with 0x1E and 0x4D split at version 206: below it only the first answers, from
  // it on only the second.
  std::uint32_t FromVersion;  // firmware versions that know the group: [From, Below)
  std::uint32_t BelowVersion;
  // Six bytes wide for every group; only the first Size bytes are read, written or compared.
  std::array<std::uint8_t, 6> Initial;
};

// Above every value a 16-bit version can take, so such a group is never cut off.
constexpr std::uint32_t AllVersions = 0x10000;

// Group 2B holds the range parameter: bytes 0 and 1 the range in force, 2 its upper bound,
// 3 its lower bound.
constexpr std::array<ParameterGroup, 12> Groups{{
    {0x16, 0x17, 6, 0b1001, false, 0, AllVersions, {0x03, 0x10, 0x20, 0x01, 0x00, 0x40}},
    {0x18, 0x19, 3, 0b1, false, 0, AllVersions, {0x02, 0x00, 0x00}},
    {0x1A, 0x1B, 5, 0b111, false, 0, 200, {0x05, 0x0A, 0x14, 0x00, 0x00}},
    {0x1C, 0x1D, 3, 0b1, false, 0, AllVersions, {0x01, 0x00, 0x00}},
    {0x1E, 0x1F, 3, 0b1, false, 0, 206, {0x04, 0x00, 0x00}},
    {0x4D, 0x4E, 3, 0b1, false, 206, AllVersions, {0x06, 0x00, 0x00}},
    {0x20, 0x21, 3, 0b1, false, 0, AllVersions, {0x08, 0x00, 0x00}},
    {0x22, 0x23, 3, 0b1, false, 0, AllVersions, {0x0C, 0x00, 0x00}},
    {0x2B, 0x0B, 4, 0b11, true, 0, AllVersions, {0x30, 0x31, 0xC8, 0x28}},
    {0x2C, 0x0C, 4, 0b11, true, 0, AllVersions, {0x12, 0x34, 0x00, 0x00}},
    {0x2D, 0x0E, 3, 0b1, true, 0, AllVersions, {0x07, 0x00, 0x00}},
    {0x32, 0x33, 1, 0b1, false, 0, AllVersions, {0x01}},
}};

// The word pair settles when its first word reaches half the second.
constexpr std::uint16_t WordPairSecond = 0x0400;

std::uint8_t High(std::uint32_t value) {
  return static_cast<std::uint8_t>(value >> 8);
}
std::uint8_t Low(std::uint32_t value) {
  return static_cast<std::uint8_t>(value);
}

bool Is(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> expected) {
  return std::ranges::equal(data, expected);
}

// Replies built here come from address 0; only TakeReport answers with a unit's address.
std::optional<Reply> FromCu(std::vector<std::uint8_t> payload) {
  return Reply{.Address = 0, .Payload = std::move(payload)};
}

std::optional<Reply> Ack() {
  return FromCu({AckCode});
}

}  // namespace

// Builds the frame, then XORs the byte at CorruptIndex with CorruptMask; a zero mask leaves the
// frame as BuildFrame made it.
std::size_t EncodeReply(const Reply& reply, std::span<std::uint8_t, MaxFrameLength> out) {
  const std::size_t length = BuildFrame(reply.Address, reply.Payload, out);
  out[reply.CorruptIndex] ^= reply.CorruptMask;
  return length;
}

SimulatedCu::SimulatedCu(CuConfig config, const Clock& clock)
    : clock_(clock),
      config_(std::move(config)),
      levelRng_(config_.Seed),
      faultRng_(config_.Faults.Seed),
      faultsSince_(clock.Now()) {
  // Every CU starts from the table's Initial values; ChangedGroups later compares against the same
  // table.
  for (const ParameterGroup& group : Groups) groups_.push_back(group.Initial);
  // HeldReports reports exist from the start, at consecutive addresses from HeldReportAddress and
  // with no delay, so the first report reads find them due.
  for (std::uint32_t i = 0; i < config_.HeldReports; ++i)
    reports_.push_back({HeldReportAddress + i, {0, 180, 90, 90}, clock_.Now(), 0});
}

std::optional<Reply> SimulatedCu::Handle(const LinkFrame& request) {
  std::lock_guard lock(mutex_);
  // A vanished CU answers nothing and logs nothing.
  if (VanishedLocked()) return std::nullopt;
  std::array<std::uint8_t, MaxPayload> payload{};
  payload[0] = static_cast<std::uint8_t>(request.Command);
  // Rebuilds the request as the command byte followed by its data, the form the log records and
  // the Ignored list tests.
  std::copy_n(request.Data.begin(), request.DataLength, payload.begin() + 1);
  Record(Traffic::Request, request.Address, ByteSpan(payload.data(), request.DataLength + 1u));
  // Ignored commands are logged as requests, but they never reach Respond, so they change no state
  // and get no reply.
  if (std::ranges::find(config_.Faults.Ignored, payload[0]) != config_.Faults.Ignored.end())
    return std::nullopt;

  std::optional<Reply> reply = Respond(
      request.Address, payload[0], ByteSpan(payload.data() + 1, request.DataLength), clock_.Now());
  if (!reply) return std::nullopt;
  FaultSettings& faults = config_.Faults;
  // Silent drops every reply; otherwise DropNext drops that many replies. DropRate is drawn only
  // when the reply was not already lost, which shapes the random sequence.
  bool lost = faults.Silent;
  if (!lost && faults.DropNext > 0) {
    --faults.DropNext;
    lost = true;
  }
  if (lost || Chance(faults.DropRate)) {
    Record(Traffic::Dropped, reply->Address, reply->Payload);
    return std::nullopt;
  }
  bool corrupt = faults.CorruptNext > 0;
  if (corrupt) --faults.CorruptNext;
  // Chance(CorruptRate) is drawn on every delivered reply, even when CorruptNext already forces
  // corruption, so the draw sequence is the same either way.
  if (Chance(faults.CorruptRate) || corrupt) {
    // Picks a byte index below payload size + 6 and one bit of that byte; a 5-byte payload gives
    // an index from 0 to 10.
    reply->CorruptIndex = static_cast<std::uint8_t>(faultRng_() % (reply->Payload.size() + 6));
    reply->CorruptMask = static_cast<std::uint8_t>(1u << (faultRng_() % 8));
  }
  reply->Delay = faults.ReplyDelay;
  // The log keeps the payload as produced and only flags the corruption, which EncodeReply applies
  // later.
  Record(Traffic::Reply, reply->Address, reply->Payload, reply->CorruptMask != 0);
  return reply;
}

std::optional<Reply> SimulatedCu::Respond(std::uint32_t address, std::uint8_t command,
                                          ByteSpan data, Tick now) {
  // These four commands reach UnitCommand at any address; every other command needs address 0 or
  // gets no reply.
  switch (command) {
    case 0x49:
    case 0x08:
    case 0x01:
    case 0x09:
      return UnitCommand(address, command, data, now);
  }
  if (address != 0) return std::nullopt;
  switch (command) {
    case 0x28:
      // Only data 01 00 or 00 is accepted; anything else gets no reply.
      if (Is(data, {0x01, 0x00})) {
        remote_ = true;
      } else if (Is(data, {0x00})) {
        remote_ = false;
      } else {
        return std::nullopt;
      }
      return Ack();
    case 0x05:
      if (!data.empty()) return std::nullopt;
      return FromCu(Identity());
    case 0x27:
      if (!data.empty()) return std::nullopt;
      return FromCu(ReceiverLevels());
    case 0x29:
      if (!data.empty()) return std::nullopt;
      return TakeReport(now);
    case 0x2A:
      if (!data.empty()) return std::nullopt;
      return FromCu(WordPair());
    case 0x47:
      if (data.size() != 2) return std::nullopt;
      // An index past the mute levels is acknowledged without any change.
      if (data[0] < config_.MuteLevels.size()) config_.MuteLevels[data[0]] = data[1];
      return Ack();
    case 0x48:
      if (!data.empty()) return std::nullopt;
      return FromCu({0x48, config_.MuteLevels[0], config_.MuteLevels[1], config_.MuteLevels[2],
                     config_.MuteLevels[3]});
  }
  // Commands not listed above fall to the parameter groups, which answer nothing for an unknown
  // command.
  return GroupCommand(command, data);
}

std::optional<Reply> SimulatedCu::GroupCommand(std::uint8_t command, ByteSpan data) {
  for (std::size_t g = 0; g < Groups.size(); ++g) {
    const ParameterGroup& group = Groups[g];
    // Groups outside the firmware's version range behave as unknown commands.
    if (config_.CuVersion < group.FromVersion || config_.CuVersion >= group.BelowVersion) continue;
    std::array<std::uint8_t, 6>& values = groups_[g];
    if (command == group.Read) {
      // Reads take no data; the reply is the read command followed by the group's Size bytes.
      if (!data.empty()) return std::nullopt;
      std::vector<std::uint8_t> payload{group.Read};
      payload.insert(payload.end(), values.begin(), values.begin() + group.Size);
      return FromCu(std::move(payload));
    }
    if (command != group.Write) continue;
    const auto carried = static_cast<std::size_t>(std::popcount(unsigned{group.Carried}));
    // The write must carry exactly one byte per set bit of Carried, plus the trailing 01 when
    // StoreFlag is set.
    if (data.size() != carried + (group.StoreFlag ? 1 : 0)) return std::nullopt;
    if (group.StoreFlag && data.back() != 0x01) return std::nullopt;
    // Walks the group's bytes in ascending order and takes the next data byte for each carried
    // one; the other bytes keep their values.
    for (std::size_t bit = 0, i = 0; bit < group.Size; ++bit)
      if (group.Carried & (1u << bit)) values[bit] = data[i++];
    return Ack();
  }
  return std::nullopt;
}

std::optional<Reply> SimulatedCu::UnitCommand(std::uint32_t address, std::uint8_t command,
                                              ByteSpan data, Tick now) {
  switch (command) {
    case 0x49: {
      if (data.size() != 1) return std::nullopt;
      if (address != 0) {
        // An absent unit is still acknowledged; its press just makes no report.
        if (const UnitConfig* unit = FindUnit(address)) PressKey(*unit, data[0], 0, now);
        return Ack();
      }
      Tick stagger = 0;
      // Broadcast presses are spread out: with S the stagger, three present units get 0, S and 2S
      // on top of their own ReportDelay.
      for (const UnitConfig& unit : config_.Units) {
        if (!unit.Present) continue;
        PressKey(unit, data[0], stagger, now);
        stagger += BroadcastStagger;
      }
      return Ack();
    }
    case 0x08:
      if (data.size() != 2 || data[1] != 0x01) return std::nullopt;
      // Channels 1 to 4 map to Channel 0 to 3. A bad channel or an absent unit is acknowledged
      // without starting a transmission, and a new start replaces the previous one.
      if (data[0] >= 1 && data[0] <= 4 && FindUnit(address))
        transmission_ = Transmission{address, static_cast<std::size_t>(data[0] - 1)};
      return Ack();
    case 0x01:
      if (data.size() != 2 || data[1] != 0x01) return std::nullopt;
      // Address 0 ends any transmission; a unit address ends it only if that unit is the one
      // transmitting.
      if (address == 0 || (transmission_ && transmission_->Unit == address)) transmission_.reset();
      return Ack();
    case 0x09:
      if (!data.empty()) return std::nullopt;
      // A unit address removes that address's reports. Address 0 removes every report unless
      // KeepReportsUntilAcknowledged is set, in which case only reports at address 0 go.
      std::erase_if(reports_, [&](const Report& r) {
        return r.Address == address || (address == 0 && !config_.KeepReportsUntilAcknowledged);
      });
      return Ack();
  }
  return std::nullopt;
}

std::vector<std::uint8_t> SimulatedCu::Identity() const {
  const std::uint16_t version = config_.CuVersion;
  const std::uint32_t serial = config_.SerialNumber;
  // The serial goes as three bytes, bits 16–23 first: 0x123456 gives 12 34 56, and bits above 23
  // are dropped.
  std::vector<std::uint8_t> payload{0x05,
                                    High(version),
                                    Low(version),
                                    0,
                                    0,
                                    High(config_.DuVersion7k),
                                    Low(config_.DuVersion7k),
                                    Low(serial >> 16),
                                    High(serial),
                                    Low(serial)};
  // From version 300 on, the two further DU versions follow, two bytes each, high byte first.
  if (version >= 300) {
    for (const std::uint16_t v : {config_.DuVersion8k, config_.DuVersion16k}) {
      payload.push_back(High(v));
      payload.push_back(Low(v));
    }
  }
  return payload;
}

void SimulatedCu::QueueReadings(const std::vector<Levels>& readings) {
  std::lock_guard lock(mutex_);
  queuedReadings_.insert(queuedReadings_.end(), readings.begin(), readings.end());
}

std::vector<std::uint8_t> SimulatedCu::ReceiverLevels() {
  std::vector<std::uint8_t> payload{0x27, 0, 0, 0};
  // Queued readings are served first, one per request and in order, exactly as given and without
  // Vary.
  if (!queuedReadings_.empty()) {
    // One byte at a time: GCC 12 at -O3 takes a range insert here for a write past the end.
    for (const std::uint8_t level : queuedReadings_.front()) payload.push_back(level);
    queuedReadings_.pop_front();
    return payload;
  }
  for (std::size_t channel = 0; channel < 4; ++channel) {
    std::uint8_t level = config_.Noise[channel];
    // Each channel carries its noise level, except the transmitting unit's channel, which carries
    // that unit's level; a transmitter that is no longer present falls back to noise.
    if (transmission_ && transmission_->Channel == channel) {
      if (const UnitConfig* unit = FindUnit(transmission_->Unit)) level = unit->CuLevels[channel];
    }
    payload.push_back(Vary(level));
  }
  return payload;
}

std::optional<Reply> SimulatedCu::TakeReport(Tick now) {
  // A report read restarts the word pair, so the next WordPair read climbs from its first step
  // again.
  wordPairReads_ = 0;
  // The CU received the reports in the order they fell due: the one due longest goes first.
  auto oldest = reports_.end();
  Tick longest = 0;
  for (auto it = reports_.begin(); it != reports_.end(); ++it) {
    const Tick age = TicksSince(it->QueuedAt, now);
    if (age < it->Delay) continue;
    // Overdue time is age minus Delay, and the strict comparison keeps the earlier report on a
    // tie. At 60, a report queued at 0 with delay 50 is 10 overdue, and one queued at 20 with
    // delay 0 is 40 overdue and goes first.
    if (oldest == reports_.end() || age - it->Delay > longest) {
      oldest = it;
      longest = age - it->Delay;
    }
  }
  // With no report due, the CU answers from address 0 with four zero bytes.
  if (oldest == reports_.end()) return FromCu({0x29, 0, 0, 0, 0});
  Reply reply{.Address = oldest->Address, .Payload = {0x29}};
  reply.Payload.insert(reply.Payload.end(), oldest->Data.begin(), oldest->Data.end());
  reports_.erase(oldest);
  return reply;
}

std::vector<std::uint8_t> SimulatedCu::WordPair() {
  const std::uint32_t settleAfter = std::max<std::uint32_t>(config_.WordPairReads, 1);
  // Clamped at settleAfter, so later reads repeat the settled value.
  wordPairReads_ = std::min(wordPairReads_ + 1, settleAfter);
  // Climbs linearly to half the second word. With WordPairReads 4 the reads give 128, 256, 384,
  // then 512 from then on; WordPairReads 0 is settled at once.
  const std::uint32_t first = WordPairSecond / 2 * wordPairReads_ / settleAfter;
  return {AckCode, High(first), Low(first), High(WordPairSecond), Low(WordPairSecond)};
}

void SimulatedCu::PressKey(const UnitConfig& unit, std::uint8_t key, Tick extraDelay, Tick now) {
  // Each press draws from faultRng_ even with probability 1, so presses shift the fault sequence.
  if (!Chance(unit.AnswerProbability)) return;
  // A non-zero AnswersAs makes the report arrive under that address instead of the unit's own.
  reports_.push_back({unit.AnswersAs != 0 ? unit.AnswersAs : unit.Address,
                      {key, unit.Battery, Vary(unit.AudioLevel), Vary(unit.DataLevel)},
                      now,
                      unit.ReportDelay + extraDelay});
}

const UnitConfig* SimulatedCu::FindUnit(std::uint32_t address) const {
  const auto it = std::ranges::find_if(config_.Units, [&](const UnitConfig& unit) {
    // Absent units are not found, so commands to them act as for unknown addresses.
    return unit.Present && unit.Address == address;
  });
  return it == config_.Units.end() ? nullptr : &*it;
}

std::uint8_t SimulatedCu::Vary(std::uint8_t level) {
  const int jitter = config_.Jitter;
  // Gives an offset in [-Jitter, Jitter]; a Jitter of 0 gives modulus 1 and no change.
  const int offset = static_cast<int>(levelRng_() % static_cast<unsigned>(2 * jitter + 1)) - jitter;
  // Clamped to a byte: 250 with offset +9 gives 255, not a wrapped 3.
  return static_cast<std::uint8_t>(std::clamp(level + offset, 0, 255));
}

bool SimulatedCu::Chance(double probability) {
  // 24 random bits make a portable uniform value in [0, 1).
  return static_cast<double>(faultRng_() >> 8) / double(1 << 24) < probability;
}

bool SimulatedCu::VanishedLocked() const {
  const Tick after = config_.Faults.VanishAfter;
  // Latches: once set, vanished_ stays true. SetFaults restarts the timer but does not clear it,
  // and VanishAfter 0 means never.
  if (!vanished_ && after != 0 && TicksSince(faultsSince_, clock_.Now()) >= after) vanished_ = true;
  return vanished_;
}

void SimulatedCu::Record(Traffic kind, std::uint32_t address, ByteSpan payload, bool corrupted) {
  log_.push_back({kind, clock_.Now(), address, {payload.begin(), payload.end()}, corrupted});
  // Keeps at most LogCapacity entries, dropping the oldest.
  if (log_.size() > LogCapacity) log_.pop_front();
}

void SimulatedCu::SetFaults(const FaultSettings& faults) {
  std::lock_guard lock(mutex_);
  config_.Faults = faults;
  // Reseeding and restarting faultsSince_ make a fault setting repeat the same draws and vanish
  // time from the moment it is set.
  faultRng_.seed(faults.Seed);
  faultsSince_ = clock_.Now();
}

FaultSettings SimulatedCu::Faults() const {
  std::lock_guard lock(mutex_);
  return config_.Faults;
}

void SimulatedCu::SetUnit(const UnitConfig& unit) {
  std::lock_guard lock(mutex_);
  // Matches by address alone, whether or not the unit is present; queued reports and an ongoing
  // transmission are left as they are.
  const auto it = std::ranges::find(config_.Units, unit.Address, &UnitConfig::Address);
  if (it == config_.Units.end()) {
    config_.Units.push_back(unit);
  } else {
    *it = unit;
  }
}

bool SimulatedCu::RemoteControlActive() const {
  std::lock_guard lock(mutex_);
  return remote_;
}

bool SimulatedCu::GroupsRestored() const {
  // Takes no lock itself, because ChangedGroups locks mutex_, which is not recursive.
  return ChangedGroups().empty();
}

std::vector<std::uint8_t> SimulatedCu::ChangedGroups() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> changed;
  for (std::size_t g = 0; g < Groups.size(); ++g) {
    // Compares only the group's Size bytes with its Initial values, whatever the firmware version;
    // changed groups are named by their read command.
    if (!std::equal(groups_[g].begin(), groups_[g].begin() + Groups[g].Size,
                    Groups[g].Initial.begin()))
      changed.push_back(Groups[g].Read);
  }
  return changed;
}

Levels SimulatedCu::MuteLevels() const {
  std::lock_guard lock(mutex_);
  return config_.MuteLevels;
}

bool SimulatedCu::Vanished() const {
  std::lock_guard lock(mutex_);
  return VanishedLocked();
}

std::vector<LogEntry> SimulatedCu::Log() const {
  std::lock_guard lock(mutex_);
  return {log_.begin(), log_.end()};
}

void SimulatedCu::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace vl::sim
