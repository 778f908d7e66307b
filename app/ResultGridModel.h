#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <memory>

#include "TestRun.h"
#include "Verdict.h"

class QTableView;

namespace vl {

struct ArchivedTest;

// The colours of a verdict wherever it is shown in the window: its fill and its text.
QColor VerdictBackColour(Verdict v);
QColor VerdictTextColour(Verdict v);
// The reasons of a verdict, one a line.
QString ReasonsText(const UnitVerdict& v);

// The result grid's model over the test run's rows: twelve columns under fixed titles and the
// verdict (coloured, its reasons as tool tip, empty before a test), one row per unit, one empty
// row when the list is empty. Texts are made when drawn, in the unit chosen at that moment.
class ResultGridModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  static const QStringList& Titles();

  static constexpr int VerdictColumn = 12;

  // What the grid shows: the rows, how their levels read and each row's verdict.
  class Rows;

  ResultGridModel(const TestRun& run, const TestParameters& parameters,
                  const CuContactState& contact, const VerdictThresholds& thresholds,
                  QObject* parent);
  // An archived test as it ended, in the unit chosen then, judged as it was then.
  ResultGridModel(ArchivedTest test, QObject* parent);
  ~ResultGridModel() override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(Titles().size());
  }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // The text of a cell of a data row, as the grid draws it.
  QString CellText(int row, int column) const;
  // The rows or the unit changed: everything is drawn again.
  void Refresh();
  // The verdict of a row, or nothing before a test and outside the rows.
  std::optional<UnitVerdict> VerdictOf(int row) const;

 private:
  std::unique_ptr<const Rows> rows_;
  int shownRows_ = 1;
};

// `view` read-only over `model`, one cell selectable, with columns wide enough for every title
// and the longest verdict.
void SetUpResultGrid(QTableView& view, ResultGridModel& model);

}  // namespace vl
