#pragma once

#include <QPageSize>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

// The one seam through which tests answer the program's dialogs without a person: the
// program's own message box, the system's message box and the simple start-up
// dialog all ask the installed script first and show nothing when one is installed; the print
// and save-file dialogs ask the installed choice script the same way.
namespace vl {

enum class DialogSource {
  MessageBox,
  SystemMessageBox,
  SimpleDialog,
  PrintDialog,
  SaveFileDialog,
  OpenFileDialog
};

// What a dialog was asked to show. Kind and Buttons are `MessageKind` and `MessageButtons`
// (OurMessageBox.h), DefaultButton the index 0..2; the simple dialog has no image (Kind -1), only
// an OK button (Buttons 0) and default 0.
struct DialogRequest {
  DialogSource Source = DialogSource::MessageBox;
  QString Text;
  QString Caption;
  int Kind = -1;
  int Buttons = 0;
  int DefaultButton = 0;
};

// Returns the button value the person would have pressed: 1 OK, 2 Cancel, 6 Yes, 7 No.
using DialogScript = std::function<int(const DialogRequest&)>;

// Tests: installs `script` for every following dialog; an empty function restores real dialogs.
// User interface thread only.
void SetDialogScript(DialogScript script);
// The installed script's answer to `request`, or nothing when real dialogs are shown.
std::optional<int> ScriptedAnswer(const DialogRequest& request);

// The value of the button that Enter presses in `request`'s dialog: the button at
// DefaultButton in the set, else the first one; 1 for a set outside 0..3.
int DefaultAnswer(const DialogRequest& request);

// Tests: installs a script for its lifetime that answers from `answers` in order (then with
// DefaultAnswer) and records every request; restores real dialogs when destroyed.
class ScriptedDialogs {
 public:
  explicit ScriptedDialogs(std::deque<int> answers = {});
  ~ScriptedDialogs();
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  void Push(int answer) { answers_.push_back(answer); }
  const std::vector<DialogRequest>& Requests() const { return requests_; }

 private:
  std::deque<int> answers_;
  std::vector<DialogRequest> requests_;
};

// How the print or save-file dialog was set up. Filter is the shown filter text, as
// "Rich Text (*.RTF)"; the print dialog's fields describe the printer it starts from.
struct ChoiceRequest {
  DialogSource Source = DialogSource::SaveFileDialog;
  QString Title;
  QString Filter;
  QString DefaultSuffix;
  QString Folder;
  QString FileName;
  int Copies = 1;
  bool Landscape = false;
};

// What the person chose. FileName: the file to save, or for the print dialog a PDF file to
// print into (empty: the printer).
struct DialogChoice {
  bool Accepted = false;
  QString FileName;
  int Copies = 1;
  bool Landscape = false;
  QPageSize::PageSizeId PaperSize = QPageSize::A4;
};

using ChoiceScript = std::function<DialogChoice(const ChoiceRequest&)>;

// Tests: installs `script` for every following print and save-file dialog; an empty function
// restores the real dialogs. User interface thread only.
void SetChoiceScript(ChoiceScript script);
// The installed script's choice, or nothing when the real dialog is shown.
std::optional<DialogChoice> ScriptedChoice(const ChoiceRequest& request);

// The platform's simple message dialog (the text and an OK button, caption = the application's
// display name), for the start-up texts before any window exists. Returns 1. Without a
// QApplication it writes the text to standard error instead.
int ShowSimpleMessage(const QString& text);

// The system's message box (QMessageBox): buttons as `MessageButtons` 0..3 (any other: OK),
// image as `MessageKind` (any other: none), default index 0..2 into the set's buttons (any
// other: the first). Returns 1 OK, 2 Cancel, 6 Yes, 7 No; Esc and the window's close box
// answer as QMessageBox decides (Cancel where there is one, else No, else OK).
int ShowSystemMessageBox(QWidget* parent, const QString& text, const QString& caption, int kind,
                         int buttons, int defaultButton);

// Message texts use "\r\n" (and sometimes a lone "\r") as their line break; Qt's labels break
// at "\n" only.
QString NormalizeLineBreaks(const QString& text);

}  // namespace vl
