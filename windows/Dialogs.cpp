/*
 * Holds two function-local slots, one for a dialog script and one for a choice script, which tests
 * fill so that message functions return an answer without showing anything. Each message function
 * asks ScriptedAnswer first and shows a real dialog only when the slot is empty.
 * ShowSystemMessageBox maps the button-set and kind numbers onto QMessageBox buttons and icons,
 * then translates the pressed button back to 1, 2, 6 or 7. ScriptedDialogs fills the dialog slot
 * for its own lifetime.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <utility>

namespace vl {

namespace {

// A function-local static is created on first use, whatever order globals are initialized in.
DialogScript& Script() {
  static DialogScript script;
  return script;
}

// The buttons of a `MessageButtons` set in their order and their values.
std::vector<std::pair<QMessageBox::StandardButton, int>> SetButtons(int buttons) {
  // Set 1 is OK/Cancel, 2 is Yes/No and 3 is Yes/No/Cancel; 0 and every other value give OK alone.
  // The values match those a DialogScript returns.
  switch (buttons) {
    case 1:
      return {{QMessageBox::Ok, 1}, {QMessageBox::Cancel, 2}};
    case 2:
      return {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}};
    case 3:
      return {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}, {QMessageBox::Cancel, 2}};
    default:
      return {{QMessageBox::Ok, 1}};
  }
}

// The same kind grouping as TMessageBoxForm::SetKind.
QMessageBox::Icon KindIcon(int kind) {
  switch (kind) {
    case 0:
    case 1:
      return QMessageBox::Warning;
    case 2:
    case 3:
      return QMessageBox::Information;
    case 4:
      return QMessageBox::Question;
    case 5:
    case 6:
    case 7:
      return QMessageBox::Critical;
    default:
      return QMessageBox::NoIcon;
  }
}

ChoiceScript& Choices() {
  static ChoiceScript script;
  return script;
}

bool HaveWidgets() {
  // QMessageBox needs a QApplication; with none, or a QCoreApplication or QGuiApplication only,
  // this cast gives null.
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

void SetDialogScript(DialogScript script) {
  Script() = std::move(script);
}

std::optional<int> ScriptedAnswer(const DialogRequest& request) {
  // A copy, so a script that replaces itself while answering stays alive until it returns.
  DialogScript script = Script();
  if (!script) return std::nullopt;
  return script(request);
}

void SetChoiceScript(ChoiceScript script) {
  Choices() = std::move(script);
}

std::optional<DialogChoice> ScriptedChoice(const ChoiceRequest& request) {
  // Copied for the same reason as in ScriptedAnswer.
  const ChoiceScript script = Choices();
  if (!script) return std::nullopt;
  return script(request);
}

int DefaultAnswer(const DialogRequest& request) {
  if (request.Source == DialogSource::SimpleDialog) return 1;
  const auto set = SetButtons(request.Buttons);
  // For example, Buttons 3 with DefaultButton 2 gives Cancel (2), while DefaultButton 5 falls back
  // to the first button, Yes (6).
  if (request.DefaultButton >= 0 && request.DefaultButton < static_cast<int>(set.size()))
    return set[static_cast<std::size_t>(request.DefaultButton)].second;
  return set.front().second;
}

ScriptedDialogs::ScriptedDialogs(std::deque<int> answers) : answers_(std::move(answers)) {
  // The script keeps this pointer; copying is deleted and the destructor empties the slot.
  SetDialogScript([this](const DialogRequest& request) {
    requests_.push_back(request);
    // Once the queued answers run out, each request gets the answer Enter would give.
    if (answers_.empty()) return DefaultAnswer(request);
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
}

ScriptedDialogs::~ScriptedDialogs() {
  SetDialogScript({});
}

QString NormalizeLineBreaks(const QString& text) {
  QString result = text;
  // "\r\n" is replaced first, so "a\r\nb" becomes "a\nb"; done the other way round it would become
  // "a\n\nb".
  result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return result;
}

int ShowSimpleMessage(const QString& text) {
  DialogRequest request;
  request.Source = DialogSource::SimpleDialog;
  request.Text = text;
  request.Caption = QGuiApplication::applicationDisplayName();
  // The dialog has only OK, so whatever the script answers, 1 is returned.
  if (ScriptedAnswer(request)) return 1;
  if (!HaveWidgets()) {
    // Before (or without) the application object there is no dialog to show.
    std::fprintf(stderr, "%s\n", NormalizeLineBreaks(text).toLocal8Bit().constData());
    return 1;
  }
  // Plain text, so markup in a message is shown as it is.
  QMessageBox box(QMessageBox::NoIcon, request.Caption, NormalizeLineBreaks(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
  return 1;
}

int ShowSystemMessageBox(QWidget* parent, const QString& text, const QString& caption, int kind,
                         int buttons, int defaultButton) {
  if (const auto answer = ScriptedAnswer(
          {DialogSource::SystemMessageBox, text, caption, kind, buttons, defaultButton}))
    return *answer;

  const auto set = SetButtons(buttons);
  QMessageBox::StandardButtons standard;
  // The set's buttons are combined into one flag value for the box.
  for (const auto& [button, value] : set) standard |= button;
  QMessageBox box(KindIcon(kind), caption, NormalizeLineBreaks(text), standard, parent);
  box.setTextFormat(Qt::PlainText);
  const std::size_t index = defaultButton >= 0 && defaultButton < static_cast<int>(set.size())
                                ? static_cast<std::size_t>(defaultButton)
                                : 0;
  box.setDefaultButton(set[index].first);
  // For standard buttons, exec returns the StandardButton value pressed, which is matched back to
  // its 1/2/6/7 value below.
  const int pressed = box.exec();
  for (const auto& [button, value] : set)
    if (pressed == button) return value;
  return 2;  // not reached with standard buttons; Cancel is the safe reading
}

}  // namespace vl
