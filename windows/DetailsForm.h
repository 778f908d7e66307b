#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

#include "LevelPlot.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace vl {
class TPlotView;
}

// The details window: the minimum, maximum and mean of every level behind one line of results,
// for the Central Unit or for one delegate unit of the test list.
namespace vl {

// The texts of one refresh, formatted by the main window. Groups in order: CU audio 1, CU audio 2,
// CU audio 3, CU data, DU audio, DU data, DU battery; each minimum, maximum, mean.
struct DetailsTexts {
  std::array<std::array<QString, 3>, 7> Levels;
  QString Seat, Id, Status, Contact, NoContact;
  // The unit's verdict (empty before a test) with its colours and reasons, one a line.
  QString Verdict, Reasons;
  QColor VerdictBack, VerdictText;
  // The CU's noise per channel in microvolts, as the verdicts use it.
  std::array<QString, 4> NoiseFloor;
  // The unit's levels and battery over the passes; the CU's noise per channel.
  Plot LevelsPlot, BatteryPlot, NoisePlot;
};

// Where the texts come from; the main window implements it over its result rows.
class DetailsSource {
 public:
  virtual ~DetailsSource() = default;
  virtual int RowCount() const = 0;  // result rows of the test list
  // Levels[0..3], Id, NoiseFloor and NoisePlot are used.
  virtual DetailsTexts CentralUnit() const = 0;
  virtual DetailsTexts Unit(int row) const = 0;  // all but NoiseFloor and NoisePlot are used
  // The row of the seat typed into the seat box; -1 when no row has it.
  virtual int RowOfSeat(std::int32_t seat) const = 0;
};

// An up and a down arrow, 16 x 21, bound to no field and holding no position of their own.
class TUpDown : public QWidget {
  Q_OBJECT

 public:
  explicit TUpDown(QWidget* parent);

  QToolButton* UpButton;
  QToolButton* DownButton;
};

class TShowDetailsForm : public QWidget {
  Q_OBJECT

 public:
  // The controls' width; the plots lie to their right.
  static constexpr int kClientWidth = 350;
  static constexpr int kPlotWidth = 354;
  static constexpr int kWindowWidth = kClientWidth + 4 + kPlotWidth + 4;
  static constexpr int kLevelGroups = 7;

  // A tool window on top of the others, centred on the screen, hidden until shown. It has no
  // owner: the main window keeps it for its whole life, and closing it only hides it.
  TShowDetailsForm(const DetailsSource& source, bool showCentralUnit);

  bool ShowCentralUnit() const { return showCentralUnit_; }

  // The result row shown in Delegate Unit mode; -1 or an index past the rows shows none.
  int DetailsRowIndex = -1;

  // Central Unit mode: the four CU groups and the serial number. Delegate Unit mode: every field
  // of the row at `DetailsRowIndex`, or nothing when there is no such row.
  void Refresh();

  // Shows the window on top, refreshed: a window already showing gets no show event, so it is
  // refreshed here (a double-click on another row while it is open shows that row).
  void ShowDetails();

  // The controls. The seat box takes a seat number (Enter shows its row) and the arrow keys,
  // which step as the arrows beside it do; the value fields are read-only.
  QLabel* ShowWhatLabel;
  QLabel* SeatNumberEditLabel;
  QLineEdit* SeatNumberEdit;
  TUpDown* SeatNumberEditUpDown;
  QLabel* SeatIDEditLabel;
  QLineEdit* SeatIDEdit;
  // " CU Audio 1 " ... " DU Battery ", then " Other ".
  std::array<QGroupBox*, kLevelGroups + 1> GroupBoxes{};
  // Minimum, maximum, mean per level group: `CUAudioOneMinLevelEdit` ... `DUBatteryMeanLevelEdit`.
  std::array<std::array<QLineEdit*, 3>, kLevelGroups> LevelEdits{};
  QLineEdit* DUStatusEdit;
  QLineEdit* DUContactEdit;
  QLineEdit* DUNoContactEdit;
  // Delegate Unit mode: " Verdict " with the verdict and its reasons (all of them in the tool
  // tip). Central Unit mode: " Noise floor (uV) " under the CU groups.
  QGroupBox* VerdictGroupBox;
  QLineEdit* VerdictEdit;
  QLineEdit* ReasonsEdit;
  QGroupBox* NoiseFloorGroupBox;
  std::array<QLineEdit*, 4> NoiseFloorEdits{};
  // Delegate Unit mode: the levels and, under them, the battery over the passes. Central Unit
  // mode: the noise per channel.
  TPlotView* LevelsPlotView;
  TPlotView* BatteryPlotView;
  TPlotView* NoisePlotView;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Arrow { Up, Down };
  void SeatNumberEditUpDownClick(Arrow arrow);
  // A typed seat: its row is shown; an unknown one gives the seat shown back.
  void SeatNumberEditEntered();
  void SetShowCentralUnit(bool showCentralUnit);

  const DetailsSource& source_;
  bool showCentralUnit_ = true;
  QString shownSeat_ = QStringLiteral("0");
};

}  // namespace vl
