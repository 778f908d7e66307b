#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <optional>
#include <vector>

#include "Certificate.h"
#include "ReportCommands.h"
#include "RoomMap.h"

namespace vl {

// What the certificate needs of the main window.
struct CertificateSource {
  // The seats on the test list now; nothing when the test table is not open.
  std::function<std::optional<std::vector<TestRunTable::Listed>>()> TestList;
  // The seats placed for the report's room page as the Room page places them.
  std::function<RoomMapData(std::vector<RoomSeat>)> OnPaper;
};

// "Venue certificate": every seat of the test list with its latest result from a base test on
// (the newest test of every seat by default, another one chosen in "From test"), judged by the
// history's thresholds; printed and exported through the report commands. A view over
// MakeCertificate.
class TCertificateForm final : public QDialog {
  Q_OBJECT
 public:
  TCertificateForm(QWidget* parent, TestHistory& history, SettingsStore& settings,
                   QPrinter& printer, CertificateSource source);

  // Made again from the base chosen in "From test" (none: the default base).
  void Remake(std::optional<std::int64_t> base);
  // The certificate shown; nothing when it could not be made (the window says why).
  const std::optional<Certificate>& Shown() const { return certificate_; }

  void PrintButtonClick();
  void ExportButtonClick(int kind);  // 0 PDF, 1 RTF, 2 Excel

 private:
  // The print and export commands' view of the certificate shown.
  ReportContext ReportOf();

  TestHistory& history_;
  SettingsStore& settings_;
  QPrinter& printer_;
  CertificateSource source_;
  std::optional<Certificate> certificate_;
  QComboBox* base_ = nullptr;
  QLabel* header_ = nullptr;
  QTableWidget* seats_ = nullptr;
  QPushButton* print_ = nullptr;
  QPushButton* export_ = nullptr;
};

}  // namespace vl
