#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "Clock.h"
#include "LinkFrame.h"

namespace vl::sim {

// Levels are raw A/D steps, channels 0 audio 1, 1 audio 2, 2 audio 3, 3 data.
using Levels = std::array<std::uint8_t, 4>;

struct UnitConfig {
  std::uint32_t Address = 0;  // 24-bit identity
  Levels CuLevels{};  // the CU's receive level on each channel while this unit transmits on it
  std::uint8_t AudioLevel = 0;  // the unit's own receivers
  std::uint8_t DataLevel = 0;
  std::uint8_t Battery = 0;
  Tick ReportDelay = 150;          // from key press to its report reaching the CU
  double AnswerProbability = 1.0;  // chance that a key press makes it report
  std::uint32_t AnswersAs = 0;     // non-zero: its reports carry this address instead
  bool Present = true;
};

struct FaultSettings {
  double DropRate = 0;            // chance that a reply is lost
  std::uint32_t DropNext = 0;     // the next this many replies are lost
  double CorruptRate = 0;         // chance that one bit of a reply frame flips on the wire
  std::uint32_t CorruptNext = 0;  // the next this many replies have one bit flipped
  // Commands the CU neither carries out nor answers, as when it refuses them.
  std::vector<std::uint8_t> Ignored;
  bool Silent = false;  // commands are carried out but never answered
  Tick ReplyDelay = 0;
  Tick VanishAfter = 0;  // the CU disappears this long after the settings take effect; 0 never
  std::uint32_t Seed = 1;
};

struct CuConfig {
  std::uint16_t CuVersion = 213;  // hundredths
  std::uint16_t DuVersion7k = 206;
  std::uint16_t DuVersion8k = 305;
  std::uint16_t DuVersion16k = 310;
  std::uint32_t SerialNumber = 123456;  // 24-bit
  Levels Noise{18, 21, 19, 26};         // receiver levels with no unit transmitting
  Levels MuteLevels{60, 60, 60, 72};
  std::uint8_t Jitter = 2;        // every level reading varies by up to this many steps either way
  std::uint32_t HeldReports = 0;  // reports waiting in the CU before the first contact
  std::uint32_t WordPairReads = 1;  // reads of the word pair after a report until it is settled
  // A unit's report stays until it is read or that unit is acknowledged by its own address; an
  // acknowledge to address 0 clears nothing. Otherwise address 0 clears every report.
  bool KeepReportsUntilAcknowledged = false;
  std::uint32_t Seed = 1;  // level variation
  std::vector<UnitConfig> Units;
  FaultSettings Faults;
};

// Held reports come from these addresses onward, outside the demo sites' numbering.
constexpr std::uint32_t HeldReportAddress = 0xF00001;

struct Reply {
  std::uint32_t Address = 0;
  std::vector<std::uint8_t> Payload;  // command, then data
  Tick Delay = 0;                     // leaves this much later than it would
  // Wire corruption: this byte of the encoded frame has the bits of CorruptMask flipped.
  std::uint8_t CorruptIndex = 0;
  std::uint8_t CorruptMask = 0;
};

// The frame the reply puts on the wire, corruption applied; returns its length.
std::size_t EncodeReply(const Reply& reply, std::span<std::uint8_t, MaxFrameLength> out);

// Dropped: a reply the CU made but the line lost (drop faults, silence).
enum class Traffic { Request, Reply, Dropped };

struct LogEntry {
  Traffic Kind = Traffic::Request;
  Tick At = 0;
  std::uint32_t Address = 0;
  std::vector<std::uint8_t> Payload;
  bool Corrupted = false;  // a reply that went out with a flipped bit
};

// A Central Unit with its delegate units as seen over the link: state, timing and faults, no I/O.
// All members may be called from any thread.
class SimulatedCu {
 public:
  static constexpr std::size_t LogCapacity = 4096;
  // Gap between the reports of units answering one broadcast key press.
  static constexpr Tick BroadcastStagger = 20;

  SimulatedCu(CuConfig config, const Clock& clock);

  // Carries out one request and returns the reply the CU sends, if any.
  std::optional<Reply> Handle(const LinkFrame& request);

  // Replaces the faults in force; a vanishing time counts from now.
  void SetFaults(const FaultSettings& faults);
  FaultSettings Faults() const;
  // Adds the unit, or replaces the one with its address.
  void SetUnit(const UnitConfig& unit);
  // The next receiver level readings return these levels, in order, exactly.
  void QueueReadings(const std::vector<Levels>& readings);

  bool RemoteControlActive() const;
  // Whether every parameter group holds the value it had when the CU was created.
  bool GroupsRestored() const;
  // The read codes of the groups that do not.
  std::vector<std::uint8_t> ChangedGroups() const;
  Levels MuteLevels() const;
  // Once gone, the CU stays gone.
  bool Vanished() const;

  // The latest LogCapacity entries, oldest first.
  std::vector<LogEntry> Log() const;
  void ClearLog();

 private:
  struct Report {
    std::uint32_t Address;
    std::array<std::uint8_t, 4> Data;
    Tick QueuedAt;
    Tick Delay;
  };
  struct Transmission {
    std::uint32_t Unit;
    std::size_t Channel;
  };
  using ByteSpan = std::span<const std::uint8_t>;

  std::optional<Reply> Respond(std::uint32_t address, std::uint8_t command, ByteSpan data,
                               Tick now);
  std::optional<Reply> GroupCommand(std::uint8_t command, ByteSpan data);
  std::optional<Reply> UnitCommand(std::uint32_t address, std::uint8_t command, ByteSpan data,
                                   Tick now);
  std::vector<std::uint8_t> Identity() const;
  std::vector<std::uint8_t> ReceiverLevels();
  std::optional<Reply> TakeReport(Tick now);
  std::vector<std::uint8_t> WordPair();
  void PressKey(const UnitConfig& unit, std::uint8_t key, Tick extraDelay, Tick now);
  const UnitConfig* FindUnit(std::uint32_t address) const;
  std::uint8_t Vary(std::uint8_t level);
  bool Chance(double probability);
  bool VanishedLocked() const;
  void Record(Traffic kind, std::uint32_t address, ByteSpan payload, bool corrupted = false);

  const Clock& clock_;
  mutable std::mutex mutex_;
  CuConfig config_;
  std::vector<std::array<std::uint8_t, 6>> groups_;
  bool remote_ = false;
  std::deque<Report> reports_;
  std::deque<Levels> queuedReadings_;
  std::optional<Transmission> transmission_;
  std::uint32_t wordPairReads_ = 0;
  // Separate streams, so that changing the faults leaves the level readings as they were.
  std::mt19937 levelRng_;
  std::mt19937 faultRng_;  // faults and whether units answer
  Tick faultsSince_;
  mutable bool vanished_ = false;
  std::deque<LogEntry> log_;
};

}  // namespace vl::sim
