#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "CertificateForm.h"
#include "TestHistory.h"

class QLabel;
class QPrinter;
class QPushButton;
class QTableWidget;

namespace vl {

class SettingsStore;
struct ReportContext;

// "History...": the archived tests newest first; one opened read-only in the result grid's
// layout, two compared seat by seat, one printed or exported through the live report's
// renderers, some deleted. A view over the archive: it keeps nothing of its own.
class THistoryForm final : public QDialog {
  Q_OBJECT
 public:
  THistoryForm(QWidget* parent, TestHistory& history, SettingsStore& settings, QPrinter& printer);

  // Reads the list again (a test may have ended, or the other program deleted one); the
  // selected tests stay selected.
  void Reload();
  // The archived tests shown, in the list's order.
  const std::vector<ArchivedTestSummary>& Tests() const { return tests_; }

  // The last windows Open and Compare showed; null before or once closed.
  QDialog* OpenedTest() const { return opened_.data(); }
  QDialog* Comparison() const { return comparison_.data(); }
  // The last certificate shown; null before or once closed.
  TCertificateForm* CertificateWindow() const { return certificate_.data(); }
  // What "Certificate..." needs of the main window; without it the button is off.
  void SetCertificateSource(CertificateSource source);

  void OpenButtonClick();
  void CompareButtonClick();
  void PrintButtonClick();
  void ExportButtonClick(bool excel);
  void DeleteButtonClick();
  void CertificateButtonClick();

 private:
  // The ids of the selected tests, oldest first, so a comparison reads from then to now.
  std::vector<std::int64_t> SelectedIds() const;
  std::optional<ArchivedTest> Load(std::int64_t id);
  void ShowError(const QString& text);
  void UpdateButtons();
  // Print or export of the selected test through the live report's command.
  void Report(const std::function<void(const ReportContext&)>& command);

  TestHistory& history_;
  SettingsStore& settings_;
  QPrinter& printer_;
  std::vector<ArchivedTestSummary> tests_;
  QLabel* status_ = nullptr;
  QTableWidget* list_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* compare_ = nullptr;
  QPushButton* print_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPointer<QDialog> opened_;
  QPointer<QDialog> comparison_;
  QPushButton* certificateButton_ = nullptr;
  std::optional<CertificateSource> certificateSource_;
  QPointer<TCertificateForm> certificate_;
};

}  // namespace vl
