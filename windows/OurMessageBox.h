#pragma once

#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <cstddef>

#include "MessageKinds.h"

class QLabel;
class QPushButton;

// The program's own modal message box with an image, a text of any length and up to
// three buttons, sized around the text; one instance, reused for every message.
namespace vl {

// The layout as a function of sizes alone, so it can be checked
// without fonts. Geometries are client coordinates; Label.top() is the label's top before the
// layout (step 1 uses it).
struct MessageBoxLayoutInput {
  QRect Label;
  QRect Image;  // the place all four images share
  QRect Button1, Button2, Button3;
  bool Button2Visible = false;
  bool Button3Visible = false;
  QSize Frame;         // outer size minus client size
  QSize MinimumOuter;  // applies after every size change
};

struct MessageBoxLayout {
  QRect Label;
  QRect Button1, Button2, Button3;  // a hidden button keeps its place
  QSize Client;
  QSize Outer;
};

MessageBoxLayout LayoutMessageBox(const MessageBoxLayoutInput& in);

class TMessageBoxForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr QSize kMinimumOuterSize{150, 120};
  static constexpr QSize kDesignClientSize{249, 93};
  static constexpr QSize kButtonSize{75, 25};
  static constexpr QRect kImageRect{12, 12, 40, 40};
  static constexpr int kLabelLeft = 64;

  // Creation: frame measured, image for kind 0, button set 0, default
  // index 0, caption and `MessageBoxCaption` = the application title.
  explicit TMessageBoxForm(QWidget* owner);
  ~TMessageBoxForm() override;

  // Caption, text and layout, image, buttons, default, then modal; the installed dialog script
  // (Dialogs.h) answers instead when there is one. Returns 1 OK, 2 Cancel, 6 Yes, 7 No. Called
  // again while the box is showing (from a hand-over served by its modal loop), it asks through a
  // second, temporary box.
  int ShowMessageBox(const QString& text, int kind, int buttons, int defaultButton,
                     const QString& caption);
  // Steps 1 to 5 without showing: for tests, which then show the box with open() and read
  // result() once finished(int) was emitted.
  void PrepareMessage(const QString& text, int kind, int buttons, int defaultButton,
                      const QString& caption);

  int Kind() const { return kind_; }
  int DefaultIndex() const { return defaultIndex_; }
  QSize FrameSize() const { return frame_; }
  // Button 0..2, numbered as the default index.
  QPushButton* Button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
  int ButtonResult(int index) const { return results_.at(static_cast<std::size_t>(index)); }
  bool IsCancelButton(int index) const { return cancel_.at(static_cast<std::size_t>(index)); }

  // The controls.
  QLabel* WarningImage;
  QLabel* InformationImage;
  QLabel* QuestionImage;
  QLabel* StopImage;
  QLabel* MessageLabel;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;

 public slots:
  // Esc and every other rejection: presses the cancel button, or does nothing without one.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Button1Click() { ButtonClick(0); }
  void Button2Click() { ButtonClick(1); }
  void Button3Click() { ButtonClick(2); }
  void ButtonClick(int index);
  void SetKind(int kind);
  void ApplyButtonSet(int buttons);
  void FocusButton(int index);  // -1: no control
  void Layout();

  std::array<QPushButton*, 3> buttons_{};
  std::array<int, 3> results_{1, 2, 7};
  std::array<bool, 3> cancel_{};
  int kind_ = 0;
  int defaultIndex_ = 0;
  QSize frame_;
  bool finishing_ = false;  // a button is closing the box: the one close that is allowed
};

// The one instance; the main window creates and owns it.
extern TMessageBoxForm* MessageBoxForm;
// The application title, set when the instance is created; every caller passes it as caption.
extern QString MessageBoxCaption;

// `MessageBoxForm->ShowMessageBox(...)`. Before the instance exists the dialog script still
// answers; without a script it falls back to the system's message box.
int ShowMessageBox(const QString& text, int kind, int buttons, int defaultButton,
                   const QString& caption);

}  // namespace vl
