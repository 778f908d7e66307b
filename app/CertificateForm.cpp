/*
 * Shows a certificate built by MakeCertificate from the history and the main window's current test
 * list, measured against a base test picked in a combo box. The constructor fills the combo from
 * the history, builds the certificate once with no base, and rebuilds it through Remake whenever
 * the user picks a test. Remake is the only place that replaces certificate_, refreshes the header
 * and seat table, and enables Print and Export only while a certificate exists. ReportOf reads
 * certificate_ only when a command runs, so both click handlers check it first.
 */
#include "CertificateForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>

#include "CertificateReport.h"
#include "HistoryReport.h"
#include "OurMessageBox.h"
#include "ReportCommands.h"
#include "ResultGridModel.h"

namespace vl {

namespace {

// Indexed by the menu action's position, so its order must match the captions in the constructor:
// 0 PDF, 1 RTF, 2 Excel.
constexpr std::array<ExportKind, 3> CertificateExports = {{
    {"Export certificate as PDF", "PDF (*.PDF)", "PDF", ReportFormat::Pdf},
    {"Export certificate as RTF", "Rich Text (*.RTF)", "RTF", ReportFormat::Rtf},
    {"Export certificate as Excel", "Excel (*.XLS)", "XLS", ReportFormat::Xls},
}};

// Index into the eight texts of CertificateLineTexts whose cell takes the verdict's colours.
constexpr int VerdictColumn = 2;

}  // namespace

TCertificateForm::TCertificateForm(QWidget* parent, TestHistory& history, SettingsStore& settings,
                                   QPrinter& printer, CertificateSource source)
    : QDialog(parent),
      history_(history),
      settings_(settings),
      printer_(printer),
      source_(std::move(source)) {
  setWindowTitle("Venue certificate");
  auto* layout = new QVBoxLayout(this);
  auto* from = new QHBoxLayout;
  from->addWidget(new QLabel("From test:", this));
  base_ = new QComboBox(this);
  base_->setObjectName("CertificateBase");
  base_->setToolTip("The base test: each seat's latest result from this test on");
  from->addWidget(base_);
  from->addStretch();
  layout->addLayout(from);
  header_ = new QLabel(this);
  header_->setObjectName("CertificateHeader");
  header_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  header_->setWordWrap(true);
  layout->addWidget(header_);
  QStringList titles;
  for (const char* title : CertificateColumns) titles << title;
  seats_ = new QTableWidget(0, static_cast<int>(titles.size()), this);
  seats_->setObjectName("CertificateSeats");
  seats_->setHorizontalHeaderLabels(titles);
  seats_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  seats_->verticalHeader()->hide();
  seats_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(seats_, 1);
  auto* buttons = new QHBoxLayout;
  print_ = new QPushButton("&Print...", this);
  export_ = new QPushButton("&Export", this);
  auto* exportMenu = new QMenu(export_);
  const std::array<const char*, 3> captions = {"As PDF...", "As RTF...", "As Excel..."};
  for (int k = 0; k < 3; ++k)
    connect(exportMenu->addAction(captions[static_cast<std::size_t>(k)]), &QAction::triggered, this,
            [this, k] { ExportButtonClick(k); });
  export_->setMenu(exportMenu);
  auto* close = new QPushButton("Close", this);
  buttons->addWidget(print_);
  buttons->addWidget(export_);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(print_, &QPushButton::clicked, this, &TCertificateForm::PrintButtonClick);
  connect(close, &QPushButton::clicked, this, &QDialog::close);

  // Filled before the first Remake so that Remake can select the base it used; when the history
  // cannot list its tests the combo stays empty.
  if (const auto tests = history_.List())
    for (const ArchivedTestSummary& t : *tests)
      base_->addItem(QString("Test %1 of %2").arg(t.Id).arg(HistoryDateText(t.StartedAt)),
                     QVariant::fromValue(t.Id));
  // With no base, MakeCertificate picks its own, and Remake then shows that choice in the combo.
  Remake(std::nullopt);
  connect(base_, &QComboBox::activated, this,
          [this](int index) { Remake(base_->itemData(index).toLongLong()); });
  resize(900, 520);
}

void TCertificateForm::Remake(std::optional<std::int64_t> base) {
  certificate_.reset();
  // Kept when the test list source returns nothing; otherwise MakeCertificate may replace it with
  // its own reason.
  std::string error = "The test table is not open.";
  const auto list = source_.TestList();
  if (list) certificate_ = MakeCertificate(history_, *list, history_.Thresholds, base, error);
  print_->setEnabled(certificate_.has_value());
  export_->setEnabled(certificate_.has_value());
  seats_->setRowCount(0);
  if (!certificate_) {
    header_->setText(QString::fromStdString(error));
    return;
  }
  const Certificate& c = *certificate_;
  // findData gives -1 for a base not in the combo, which leaves the combo with no current item.
  base_->setCurrentIndex(base_->findData(QVariant::fromValue(c.BaseId)));
  const std::array<QString, 3> rules = ThresholdRules(c.Thresholds);
  // Seven placeholders over seven lines: the first threshold rule stands on its own line, and the
  // second and third are joined by a space.
  header_->setText(QString("CU %1, version %2\nPeriod: %3\nTests: %4\n%5\n%6\nSeats: %7")
                       .arg(QString::fromStdString(SerialText(c.Identity.CuSerialNumber)),
                            ReportVersionText(c.Identity.CuVersion), CertificatePeriodText(c),
                            CertificateTestsText(c), rules[0], rules[1] + u' ' + rules[2],
                            QString::fromStdString(c.Counts.Text())));
  seats_->setRowCount(static_cast<int>(c.Seats.size()));
  for (int r = 0; r < seats_->rowCount(); ++r) {
    const CertifiedSeat& seat = c.Seats[static_cast<std::size_t>(r)];
    const std::array<QString, 8> texts = CertificateLineTexts(seat);
    for (int k = 0; k < static_cast<int>(texts.size()); ++k) {
      auto* item = new QTableWidgetItem(texts[static_cast<std::size_t>(k)]);
      if (k == VerdictColumn) {
        item->setBackground(VerdictBackColour(seat.Verdict.Value));
        item->setForeground(VerdictTextColour(seat.Verdict.Value));
      }
      seats_->setItem(r, k, item);
    }
  }
  seats_->resizeColumnsToContents();
}

ReportContext TCertificateForm::ReportOf() {
  ReportContext context;
  context.Parent = this;
  context.ShowError = [](const QString& text) {
    ShowMessageBox(text, MessageStop, ButtonsOk, 0, MessageBoxCaption);
  };
  // certificate_ is read when the command runs, not when the context is built, so callers must run
  // it only while a certificate is shown.
  context.Report = [this] {
    const Certificate& c = *certificate_;
    return CertificateReport(c, source_.OnPaper(CertificateRoomSeats(c)),
                             QDateTime::currentDateTime());
  };
  return context;
}

void TCertificateForm::PrintButtonClick() {
  if (certificate_) PrintSignalLevelTest(ReportOf(), printer_);
}

void TCertificateForm::ExportButtonClick(int kind) {
  // kind comes from the export menu's position and must lie in 0..2.
  if (certificate_)
    ExportSignalLevelTest(ReportOf(), settings_,
                          CertificateExports[static_cast<std::size_t>(kind)]);
}

}  // namespace vl
