/*
 * Turns a test run's rows into room-map tiles and hover tips. RoomSeatsOf judges all rows together
 * with JudgeRows and builds one tile per row, in row order. RoomSeatTip judges a single row with
 * JudgeUnit for one hovered seat. Both format their text through TipOf, which reads the CU contact
 * flag and DU support from the shared CuContactState at the moment of the call.
 */
#include "RoomSeats.h"

namespace vl {

namespace {

// Builds the header line with seat, unit and verdict, then the reasons, then one "title: value"
// line per grid column as GridCellText formats it for the current unit choice.
std::string TipOf(const ResultRow& row, const UnitVerdict& v, bool raw, bool cuContact, bool du) {
  std::string tip = "Seat " + std::to_string(row.SeatNumber) + ", unit " +
                    std::to_string(row.DelegateUnitID) + "\n" + VerdictText(v.Value);
  // A reason a line, so the tip stays as narrow as its longest reason.
  for (std::size_t r = 0; r < v.Reasons.size(); ++r) tip += (r ? "\n  " : ": ") + v.Reasons[r];
  // The grid's mean columns, under their titles.
  for (int column = 3; column <= 9; ++column) {
    std::string text = GridCellText(row, column, raw, cuContact, du);
    // Drops the leading spaces of the grid text so the value follows the colon directly; an
    // all-space text becomes empty.
    text.erase(0, text.find_first_not_of(' '));
    tip += "\n" + std::string(GridTitles[static_cast<std::size_t>(column)]) + ": " + text;
  }
  return tip;
}

}  // namespace

std::vector<RoomSeat> RoomSeatsOf(const TestRun& run, const CuContactState& contact, bool raw,
                                  const VerdictThresholds& thresholds, bool tips) {
  // Read once, so every tip built in this call uses the same contact state even if the atomic flag
  // changes meanwhile.
  const bool cuContact = contact.CuContactEstablished.load();
  const bool du = contact.DuMeasurementsSupported;
  const RunVerdicts verdicts = JudgeRows(run.Rows(), run.Conditions(), thresholds);
  const std::optional<std::size_t> measured = run.MeasuredRow();
  std::vector<RoomSeat> seats;
  seats.reserve(run.Rows().size());
  for (std::size_t i = 0; i < run.Rows().size(); ++i) {
    const ResultRow& row = run.Rows()[i];
    // verdicts.Units is indexed in step with run.Rows().
    const UnitVerdict& v = verdicts.Units[i];
    // measured == i holds only when MeasuredRow has a value and that value equals i.
    seats.push_back({row.SeatNumber, row.DelegateUnitID, VerdictFill(v.Value), measured == i,
                     tips ? TipOf(row, v, raw, cuContact, du) : std::string()});
  }
  return seats;
}

std::string RoomSeatTip(const TestRun& run, std::size_t row, const CuContactState& contact,
                        bool raw, const VerdictThresholds& thresholds) {
  const bool du = contact.DuMeasurementsSupported;
  // at() throws std::out_of_range for a row past the end.
  const ResultRow& r = run.Rows().at(row);
  return TipOf(r, JudgeUnit(r, run.Conditions(), thresholds), raw,
               contact.CuContactEstablished.load(), du);
}

}  // namespace vl
