/*
 * Turns a site description, read line by line, into a CuConfig, and builds a repeatable set of
 * demo units when no site is given. Words splits each line at blanks after dropping a '#' comment.
 * ParseSite then reads a line starting with noise or mute as four levels, and any other line as a
 * unit: ParseUnit reads an address and seven fixed fields, and ParseUnitOption reads any options
 * after them. Each parser returns its first problem as text, and ParseSite stops there, prefixing
 * the stream name and line number.
 */
#include "SiteFile.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <span>
#include <string_view>
#include <utility>

namespace vl::sim {

namespace {

// Accepts only a whole decimal number 0..255; on failure `out` keeps its old value.
bool ParseLevel(std::string_view text, std::uint8_t& out) {
  unsigned value = 0;
  if (!ParseNumber(text, 0u, 255u, value)) return false;
  out = static_cast<std::uint8_t>(value);
  return true;
}

bool ParseLevels(std::span<const std::string_view> words, Levels& out) {
  // Exactly four words, one per channel; a missing or fifth word fails before any channel is
  // parsed.
  if (words.size() != out.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (!ParseLevel(words[i], out[i])) return false;
  return true;
}

std::vector<std::string_view> Words(std::string_view line) {
  // Everything from the first '#' on is a comment; with no '#', find gives npos and substr keeps
  // the whole line.
  line = line.substr(0, line.find('#'));
  std::vector<std::string_view> words;
  constexpr std::string_view Blanks = " \t\r";
  for (std::size_t start = line.find_first_not_of(Blanks); start != std::string_view::npos;
       start = line.find_first_not_of(Blanks, start)) {
    // With no blank after the last word, find_first_of gives npos and min clamps it to the line's
    // end, after which the loop finds no further start; "  7 x" gives the words "7" and "x".
    const std::size_t end = std::min(line.find_first_of(Blanks, start), line.size());
    words.push_back(line.substr(start, end - start));
    start = end;
  }
  return words;
}

// Applies `word` (delay=MS, answer=P, as=ADDRESS or absent) to `unit`; empty or what is wrong.
std::string ParseUnitOption(std::string_view word, UnitConfig& unit) {
  if (word == "absent") {
    unit.Present = false;
    return {};
  }
  const std::size_t equals = word.find('=');
  const std::string_view key = word.substr(0, equals);
  // A word without '=' gets an empty value, which ParseNumber rejects, so a bare "delay" is
  // reported as a bad delay rather than an unknown option.
  const std::string_view value =
      equals == std::string_view::npos ? std::string_view{} : word.substr(equals + 1);
  // Options apply in the order given, so a repeated option keeps its last value.
  if (key == "delay")
    return ParseNumber(value, Tick{0}, MaxReportDelay, unit.ReportDelay)
               ? std::string{}
               : "delay must be 0.." + std::to_string(MaxReportDelay) + " ms";
  if (key == "answer")
    return ParseNumber(value, 0.0, 1.0, unit.AnswerProbability) ? std::string{}
                                                                : "answer must be 0..1";
  if (key == "as")
    return ParseNumber(value, 1u, MaxUnitAddress, unit.AnswersAs) ? std::string{}
                                                                  : "as must be a unit address";
  return "unknown unit option '" + std::string(word) + "'";
}

std::string ParseUnit(std::span<const std::string_view> words, UnitConfig& unit) {
  // ParseSite skips blank lines, so words[0] exists; any first word other than noise or mute that
  // is not a number in 1..MaxUnitAddress ends up here.
  if (!ParseNumber(words[0], 1u, MaxUnitAddress, unit.Address))
    return "'" + std::string(words[0]) + "' is neither a unit address (1..16777215) nor a keyword";
  // The size check comes first so the subscripts stay in range; "1001 40 41 39 42 44 48 201" gives
  // CU levels 40,41,39,42, audio 44, data 48, battery 201 and no options.
  if (words.size() < 8 || !ParseLevels(words.subspan(1, 4), unit.CuLevels) ||
      !ParseLevel(words[5], unit.AudioLevel) || !ParseLevel(words[6], unit.DataLevel) ||
      !ParseLevel(words[7], unit.Battery))
    return "a unit needs four CU levels, its audio and data level and battery, each 0..255";
  for (const std::string_view word : words.subspan(8)) {
    std::string problem = ParseUnitOption(word, unit);
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace

bool ParseSite(std::istream& in, const std::string& name, CuConfig& config, std::string* error) {
  // A working copy keeps `config` unchanged on error; noise and mute start from the caller's
  // values, so a site without those lines keeps them, while the units always start empty.
  CuConfig site = config;
  site.Units.clear();
  // Address to the line that first defined it, for the duplicate message.
  std::map<std::uint32_t, std::size_t> unitLines;
  std::string line;
  // Line numbers count from 1 and include blank and comment-only lines, so they match an editor's.
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    std::string problem;
    if (words[0] == "noise" || words[0] == "mute") {
      Levels& levels = words[0] == "noise" ? site.Noise : site.MuteLevels;
      // subspan(1) passes every remaining word, so the size check rejects both too few and too
      // many levels.
      if (!ParseLevels(std::span(words).subspan(1), levels))
        problem = std::string(words[0]) + " needs four levels 0..255";
    } else {
      UnitConfig unit;
      problem = ParseUnit(words, unit);
      if (problem.empty()) {
        // For an address already present, emplace leaves the map alone and returns that entry,
        // whose line the message names.
        const auto [first, added] = unitLines.emplace(unit.Address, number);
        if (added) {
          site.Units.push_back(unit);
        } else {
          problem = "unit " + std::to_string(unit.Address) + " is already on line " +
                    std::to_string(first->second);
        }
      }
    }
    if (!problem.empty()) {
      *error = name + ":" + std::to_string(number) + ": " + problem;
      return false;
    }
  }
  // The units are committed only after every line has parsed.
  config = std::move(site);
  return true;
}

bool LoadSiteFile(const std::string& path, CuConfig& config, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be opened";
    return false;
  }
  return ParseSite(in, path, config, error);
}

std::vector<UnitConfig> DemoUnits(std::size_t count) {
  std::vector<UnitConfig> units;
  for (std::size_t i = 0; i < count; ++i) {
    // Seats at varied distances from the CU: the farther, the weaker both directions (a higher
    // step), all stronger than the CU's mute levels.
    const auto distance = static_cast<int>(i * 37 % 61);
    int strength = 18 + distance * 3 / 5;
    // From three units on, the last sits in a far corner behind a pillar: about 20 uV.
    const bool weak = count >= 3 && i + 1 == count;
    // The fixed 151 replaces the distance-based value; with one or two units none is weak and none
    // tired.
    if (weak) strength = 151;
    UnitConfig unit;
    unit.Address = static_cast<std::uint32_t>(1001 + i);
    for (std::size_t channel = 0; channel < 4; ++channel) {
      const auto spread = static_cast<int>((i * 13 + channel * 7) % 5) - 2;
      unit.CuLevels[channel] =
          static_cast<std::uint8_t>(strength + static_cast<int>(channel) + spread);
    }
    unit.AudioLevel = static_cast<std::uint8_t>(strength + 4 + static_cast<int>(i * 11 % 7));
    unit.DataLevel = static_cast<std::uint8_t>(strength + 8 + static_cast<int>(i * 5 % 7));
    // The unit in the middle has a tired battery: about 4.4 V.
    const bool tired = count >= 3 && i == count / 2;
    // Other units get 172 plus i*29 mod 40, so 172..211 (201 for i = 1); report delays likewise
    // run 120..199, 137 for i = 1.
    unit.Battery = static_cast<std::uint8_t>(tired ? 150 : 172 + i * 29 % 40);
    unit.ReportDelay = static_cast<Tick>(120 + i * 17 % 80);
    units.push_back(unit);
  }
  return units;
}

}  // namespace vl::sim
