#include "OurMessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <memory>

#include "Dialogs.h"
#include "ProductInfo.h"

namespace vl {

TMessageBoxForm* MessageBoxForm = nullptr;
QString MessageBoxCaption;

MessageBoxLayout LayoutMessageBox(const MessageBoxLayoutInput& in) {
  MessageBoxLayout out;
  out.Label = in.Label;
  out.Button1 = in.Button1;
  out.Button2 = in.Button2;
  out.Button3 = in.Button3;
  const QRect& label = in.Label;

  // The height from the label's top before this layout (the first layout of a call sets the
  // top the second one uses).
  int outerHeight = label.top() + label.height() + in.Button1.height() + in.Frame.height() + 34;
  outerHeight = std::max(outerHeight, in.MinimumOuter.height());

  // Centre a text no taller than the image on it; a taller text starts at its top.
  const int d = (in.Image.height() - label.height()) / 2;
  int buttonTop;
  if (d >= 0) {
    out.Label.moveTop(in.Image.top() + d);
    buttonTop = in.Image.top() + in.Image.height() + 10;
  } else {
    out.Label.moveTop(in.Image.top());
    buttonTop = out.Label.top() + label.height() + 10;
  }
  // The buttons in one row below the image or the text, whichever ends lower.
  out.Button1.moveTop(buttonTop);
  out.Button2.moveTop(buttonTop);
  out.Button3.moveTop(buttonTop);

  // The row's width, 5 pixels between visible buttons.
  int w = in.Button1.width();
  if (in.Button2Visible) w += in.Button2.width() + 5;
  if (in.Button3Visible) w += in.Button3.width() + 5;

  // The row is centred under a wider text, else the box widens around it. The client width is
  // read after the minimum size may have enlarged it.
  int outerWidth;
  if (w < label.left() + label.width() - 8) {
    outerWidth =
        std::max(in.Frame.width() + label.left() + label.width() + 8, in.MinimumOuter.width());
    out.Button1.moveLeft((outerWidth - in.Frame.width() - w) / 2);
  } else {
    outerWidth = std::max(in.Frame.width() + w + 16, in.MinimumOuter.width());
    out.Button1.moveLeft(8);
  }

  // The other buttons follow the first.
  if (in.Button2Visible) out.Button2.moveLeft(out.Button1.left() + out.Button1.width() + 5);
  if (in.Button3Visible) out.Button3.moveLeft(out.Button2.left() + out.Button2.width() + 5);

  out.Outer = QSize(outerWidth, outerHeight);
  out.Client = out.Outer - in.Frame;
  return out;
}

namespace {

enum class Picture { Warning, Information, Question, Stop };

// The four 40 x 40 pictures, drawn rather than taken from the style so that every platform and
// theme shows the same ones at 40 x 40.
QPixmap DrawPicture(Picture picture, qreal dpr) {
  QPixmap pixmap(QSize(40, 40) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);

  auto disc = [&p](const QColor& light, const QColor& dark) {
    QLinearGradient fill(0, 3, 0, 37);
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(130), 1.2));
    p.setBrush(fill);
    p.drawEllipse(QRectF(2.5, 2.5, 35, 35));
    p.setPen(QPen(QColor(255, 255, 255, 90), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(4, 4, 32, 32));
  };
  const QColor white(Qt::white);

  switch (picture) {
    case Picture::Warning: {
      QPainterPath triangle;
      triangle.moveTo(20, 3.5);
      triangle.lineTo(37.5, 35.5);
      triangle.lineTo(2.5, 35.5);
      triangle.closeSubpath();
      QLinearGradient fill(0, 4, 0, 36);
      fill.setColorAt(0, QColor(255, 221, 87));
      fill.setColorAt(1, QColor(240, 178, 0));
      p.setPen(QPen(QColor(150, 105, 0), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(fill);
      p.drawPath(triangle);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(40, 32, 0));
      p.drawRoundedRect(QRectF(18, 13, 4, 13), 2, 2);
      p.drawEllipse(QRectF(17.75, 28.25, 4.5, 4.5));
      break;
    }
    case Picture::Information: {
      disc(QColor(86, 156, 235), QColor(24, 92, 176));
      p.setPen(Qt::NoPen);
      p.setBrush(white);
      p.drawEllipse(QRectF(17.25, 9, 5.5, 5.5));
      p.drawRoundedRect(QRectF(17.5, 17, 5, 15), 1.5, 1.5);
      p.drawRect(QRectF(15.5, 17, 4, 2.5));
      p.drawRect(QRectF(15.5, 29.5, 9, 2.5));
      break;
    }
    case Picture::Question: {
      disc(QColor(86, 156, 235), QColor(24, 92, 176));
      QPainterPath hook;
      hook.arcMoveTo(QRectF(14, 9.5, 12, 11), 165);
      hook.arcTo(QRectF(14, 9.5, 12, 11), 165, -215);
      hook.quadTo(20, 21, 20, 25);
      p.setPen(QPen(white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPath(hook);
      p.setPen(Qt::NoPen);
      p.setBrush(white);
      p.drawEllipse(QRectF(17.5, 28, 5, 5));
      break;
    }
    case Picture::Stop: {
      disc(QColor(236, 84, 74), QColor(178, 24, 24));
      p.setPen(QPen(white, 4.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(14, 14), QPointF(26, 26));
      p.drawLine(QPointF(26, 14), QPointF(14, 26));
      break;
    }
  }
  return pixmap;
}

QLabel* MakeImage(QWidget* parent, const char* name, Picture picture) {
  auto* image = new QLabel(parent);
  image->setObjectName(QLatin1String(name));
  const QScreen* screen = QGuiApplication::primaryScreen();
  image->setPixmap(DrawPicture(picture, screen ? screen->devicePixelRatio() : 1.0));
  image->setGeometry(TMessageBoxForm::kImageRect);
  image->setAttribute(Qt::WA_TranslucentBackground);
  return image;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(QRect(QPoint(left, 62), TMessageBoxForm::kButtonSize));
  // Enter presses the focused button only (keyPressEvent); no button is a dialog default that
  // Qt would press although another control, or none, has the focus.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TMessageBoxForm::TMessageBoxForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("MessageBoxForm"));
  setModal(true);
  resize(kDesignClientSize);

  WarningImage = MakeImage(this, "WarningImage", Picture::Warning);
  InformationImage = MakeImage(this, "InformationImage", Picture::Information);
  QuestionImage = MakeImage(this, "QuestionImage", Picture::Question);
  StopImage = MakeImage(this, "StopImage", Picture::Stop);

  MessageLabel = new QLabel(this);
  MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
  MessageLabel->setTextFormat(Qt::PlainText);
  MessageLabel->setWordWrap(false);
  MessageLabel->move(kLabelLeft, 25);

  Button1 = MakeButton(this, "Button1", 8);
  Button2 = MakeButton(this, "Button2", 88);
  Button3 = MakeButton(this, "Button3", 168);
  buttons_ = {Button1, Button2, Button3};
  connect(Button1, &QPushButton::clicked, this, &TMessageBoxForm::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TMessageBoxForm::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TMessageBoxForm::Button3Click);

  // Qt knows a window's frame only once the window system has framed it; before the first show
  // it is 0 x 0 (Qt even reports -1 x -1), and the minimum outer size then bounds the client.
  frame_ = (frameGeometry().size() - geometry().size()).expandedTo(QSize(0, 0));

  SetKind(0);
  ApplyButtonSet(ButtonsOk);
  FocusButton(0);
  defaultIndex_ = 0;
  setWindowTitle(QString::fromLatin1(kApplicationTitle));
  MessageBoxCaption = QString::fromLatin1(kApplicationTitle);
  Layout();
}

TMessageBoxForm::~TMessageBoxForm() {
  if (MessageBoxForm == this) MessageBoxForm = nullptr;
}

void TMessageBoxForm::SetKind(int kind) {
  QLabel* shown;
  switch (kind) {
    case 0:
    case 1:
      shown = WarningImage;
      break;
    case 2:
    case 3:
      shown = InformationImage;
      break;
    case 4:
      shown = QuestionImage;
      break;
    case 5:
    case 6:
    case 7:
      shown = StopImage;
      break;
    default:
      return;  // the previous image and kind stay
  }
  for (QLabel* image : {WarningImage, InformationImage, QuestionImage, StopImage})
    image->setVisible(image == shown);
  kind_ = kind;
}

void TMessageBoxForm::ApplyButtonSet(int buttons) {
  struct Face {
    const char* Caption;
    int Result;
    bool Cancel;
  };
  // Mnemonics as the standard boxes have them: Enter and Esc stand for OK and Cancel.
  static constexpr Face kOk{"OK", IdOk, false}, kCancel{"Cancel", IdCancel, true},
      kYes{"&Yes", IdYes, false}, kNo{"&No", IdNo, false};
  std::array<const Face*, 3> faces{};
  switch (buttons) {
    case ButtonsOk:
      faces = {&kOk, nullptr, nullptr};
      break;
    case ButtonsOkCancel:
      faces = {&kOk, &kCancel, nullptr};
      break;
    case ButtonsYesNo:
      faces = {&kYes, &kNo, nullptr};
      break;
    case ButtonsYesNoCancel:
      faces = {&kYes, &kNo, &kCancel};
      break;
    default:
      return;
  }
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (faces[i]) {
      buttons_[i]->setText(QString::fromLatin1(faces[i]->Caption));
      results_[i] = faces[i]->Result;
    }
    // A hidden button is never the cancel button, so Esc cannot press it.
    cancel_[i] = faces[i] && faces[i]->Cancel;
    buttons_[i]->setVisible(faces[i] != nullptr);
  }
}

void TMessageBoxForm::FocusButton(int index) {
  if (index >= 0 && index < 3 && !buttons_[static_cast<std::size_t>(index)]->isHidden()) {
    buttons_[static_cast<std::size_t>(index)]->setFocus(Qt::OtherFocusReason);
  } else {
    // No control: the window itself holds the focus, so Enter presses nothing.
    setFocus(Qt::OtherFocusReason);
  }
}

void TMessageBoxForm::Layout() {
  MessageBoxLayoutInput in;
  in.Label = MessageLabel->geometry();
  in.Image = WarningImage->geometry();
  in.Button1 = Button1->geometry();
  in.Button2 = Button2->geometry();
  in.Button3 = Button3->geometry();
  in.Button2Visible = !Button2->isHidden();
  in.Button3Visible = !Button3->isHidden();
  in.Frame = frame_;
  in.MinimumOuter = kMinimumOuterSize;
  const MessageBoxLayout out = LayoutMessageBox(in);
  MessageLabel->setGeometry(out.Label);
  Button1->setGeometry(out.Button1);
  Button2->setGeometry(out.Button2);
  Button3->setGeometry(out.Button3);
  setFixedSize(out.Client);
}

void TMessageBoxForm::PrepareMessage(const QString& text, int kind, int buttons, int defaultButton,
                                     const QString& caption) {
  setWindowTitle(caption);
  MessageLabel->setText(NormalizeLineBreaks(text));
  MessageLabel->adjustSize();
  Layout();
  SetKind(kind);
  // A valid button set replaces the buttons and focuses the remembered default, laid out again.
  if (buttons >= ButtonsOk && buttons <= ButtonsYesNoCancel) {
    ApplyButtonSet(buttons);
    int first = buttons == ButtonsOk ? 0 : defaultIndex_;
    if (first < 0 || first > 2 || buttons_[static_cast<std::size_t>(first)]->isHidden()) first = 0;
    FocusButton(first);
    Layout();
  }
  // A valid default button takes the focus and is remembered for the next message.
  if (defaultButton >= 0 && defaultButton <= 2) {
    FocusButton(defaultButton);
    defaultIndex_ = defaultButton;
  }
}

int TMessageBoxForm::ShowMessageBox(const QString& text, int kind, int buttons, int defaultButton,
                                    const QString& caption) {
  if (const auto answer =
          ScriptedAnswer({DialogSource::MessageBox, text, caption, kind, buttons, defaultButton}))
    return *answer;

  if (isVisible()) {
    // A modal loop cannot run twice on one window.
    TMessageBoxForm nested(parentWidget());
    return nested.ShowMessageBox(text, kind, buttons, defaultButton, caption);
  }
  PrepareMessage(text, kind, buttons, defaultButton, caption);
  // Centred over the owner at every show, as QDialog does for a window not moved by the program.
  setAttribute(Qt::WA_Moved, false);
  // The box belongs to the main window, which the window system activates when it closes; a
  // question asked for another window (the history's Delete) gives that window its focus back.
  const QPointer<QWidget> asking = QApplication::activeWindow();
  const int result = exec();
  if (asking && asking != this && asking->isVisible()) asking->activateWindow();
  return result;
}

void TMessageBoxForm::ButtonClick(int index) {
  finishing_ = true;
  done(results_[static_cast<std::size_t>(index)]);
  finishing_ = false;
}

void TMessageBoxForm::reject() {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (cancel_[i] && !buttons_[i]->isHidden()) {
      buttons_[i]->click();
      return;
    }
  }
}

void TMessageBoxForm::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    switch (event->key()) {
      case Qt::Key_Escape:
        reject();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter: {
        for (QPushButton* button : buttons_) {
          if (focusWidget() == button && !button->isHidden()) {
            button->click();
            break;
          }
        }
        return;
      }
      default:
        // A button's mnemonic letter alone presses it, as in the standard boxes (Alt with it
        // is the button's own shortcut).
        for (QPushButton* button : buttons_) {
          const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
          if (!button->isHidden() && !mnemonic.isEmpty() &&
              mnemonic[0].key() == Qt::Key(event->key())) {
            button->click();
            return;
          }
        }
        break;
    }
  }
  QDialog::keyPressEvent(event);
}

void TMessageBoxForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    // Styles such as Fusion mark the focused button only after keyboard navigation, and Qt
    // forgets that navigation when a window is activated; here the focus says which button
    // Enter presses, so it is always marked.
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (QWidget* focused = focusWidget()) focused->update();
  }
}

void TMessageBoxForm::closeEvent(QCloseEvent* event) {
  // No close box, and the window manager's close (Alt+F4) answers nothing: only a button closes.
  if (finishing_) {
    QDialog::closeEvent(event);
  } else {
    event->ignore();
  }
}

int ShowMessageBox(const QString& text, int kind, int buttons, int defaultButton,
                   const QString& caption) {
  if (MessageBoxForm)
    return MessageBoxForm->ShowMessageBox(text, kind, buttons, defaultButton, caption);
  if (const auto answer =
          ScriptedAnswer({DialogSource::MessageBox, text, caption, kind, buttons, defaultButton}))
    return *answer;
  return ShowSystemMessageBox(nullptr, text, caption, kind, buttons, defaultButton);
}

}  // namespace vl
