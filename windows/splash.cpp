/*
 * Builds the splash and about windows. `SplashPicture` paints a drawn picture into an image at the
 * screen's pixel ratio. `TSplashImage` shows that image stretched and emits `Clicked` for a left
 * click released inside it, and `TUrlLabel` opens its address on the same kind of click.
 * `TSplashForm` lays out the picture, the version and legal labels and two links, centres itself,
 * and in splash mode starts a timer that counts `countdown_` down and closes the form at zero.
 * `ShowSplash` and `ShowAbout` create a form that deletes itself when closed and make it paint at
 * once.
 */
#include "splash.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "ProductInfo.h"

namespace vl {

namespace {

// Uses the ratio of the widget's screen, else the primary screen's, else 1.0 when there is no
// screen at all.
qreal ScreenRatio(const QWidget* widget) {
  if (widget && widget->screen()) return widget->screen()->devicePixelRatio();
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 1.0;
}

// Pixel sizes rather than point sizes, so the name fits the picture whatever the application's
// font settings are. The baselines are at y 48 and 76.
void DrawName(QPainter& p) {
  QFont bold = QApplication::font();
  bold.setPixelSize(28);
  bold.setBold(true);
  QFont light = QApplication::font();
  light.setPixelSize(22);
  p.setFont(bold);
  p.setPen(Qt::white);
  p.drawText(QPointF(18, 48), QStringLiteral("Vantrel"));
  p.setFont(light);
  p.setPen(QColor(150, 220, 255));
  p.drawText(QPointF(19, 76), QStringLiteral("Install"));
}

// Level-meter bars: the signal level test the tool is for.
void DrawLevelBars(QPainter& p) {
  p.setPen(Qt::NoPen);
  // Seven bars 12 px apart and 8 px wide, with heights rising from 10 to 49 px (10 + 6 × 6.5), all
  // standing on y 196.
  for (int i = 0; i < 7; ++i) {
    const qreal height = 10 + i * 6.5;
    QLinearGradient fill(0, 196 - height, 0, 196);
    fill.setColorAt(0, QColor(120, 225, 255, 200));
    fill.setColorAt(1, QColor(60, 170, 230, 120));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(18 + i * 12, 196 - height, 8, height), 2, 2);
  }
}

void DrawRadioWaves(QPainter& p, QPointF antenna) {
  // Faint wide rings behind everything, then four clear arcs towards the Central Unit.
  p.setBrush(Qt::NoBrush);
  // Five rings, at radii 70, 100, 130, 160 and 190, with an alpha of only 16.
  for (int r = 70; r <= 190; r += 30) {
    p.setPen(QPen(QColor(255, 255, 255, 16), 2));
    p.drawEllipse(antenna, r, r);
  }
  for (int i = 0; i < 4; ++i) {
    // Arc radii 13, 23, 33 and 43, with the alpha falling from 235 to 100 as the arcs grow.
    const qreal r = 13 + i * 10;
    QColor color(110, 215, 255);
    color.setAlpha(235 - i * 45);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    // `drawArc` takes angles in sixteenths of a degree: each arc starts at −25° and spans 95°.
    p.drawArc(QRectF(antenna.x() - r, antenna.y() - r, 2 * r, 2 * r), -25 * 16, 95 * 16);
  }
}

void DrawMicrophone(QPainter& p) {
  // Antenna at the back of the delegate unit.
  const QPointF antennaFoot(240, 172), antennaTip(246, 146);
  p.setPen(QPen(QColor(20, 26, 32), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(antennaFoot, antennaTip);
  DrawRadioWaves(p, antennaTip);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 26, 32));
  p.drawEllipse(antennaTip, 3.2, 3.2);

  // Gooseneck: a dark stroke with a lighter sheen.
  QPainterPath neck;
  neck.moveTo(222, 172);
  neck.cubicTo(232, 118, 196, 86, 160, 83);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(18, 22, 28), 7, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(neck);
  p.setPen(QPen(QColor(140, 152, 166), 2, Qt::SolidLine, Qt::RoundCap));
  // The sheen is the same path moved one pixel up and left, in a thinner, lighter pen.
  p.drawPath(neck.translated(-1, -1));

  // Microphone head along the neck's end, with the red speaking ring at its tip.
  p.save();
  // The head is drawn in a frame moved to the neck's end and turned by 185°. `save` and `restore`
  // confine that transform to the head.
  p.translate(160, 83);
  p.rotate(185);
  QLinearGradient head(0, -7, 0, 7);
  head.setColorAt(0, QColor(120, 130, 142));
  head.setColorAt(0.5, QColor(58, 66, 76));
  head.setColorAt(1, QColor(24, 28, 34));
  p.setPen(QPen(QColor(14, 18, 22), 1));
  p.setBrush(head);
  p.drawRoundedRect(QRectF(-2, -6.5, 34, 13), 6, 6);
  // A glow centred on the tip at x 31, fading to transparent at a radius of 16.
  QRadialGradient glow(QPointF(31, 0), 16);
  glow.setColorAt(0, QColor(255, 70, 60, 170));
  glow.setColorAt(1, QColor(255, 70, 60, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(QPointF(31, 0), 16, 16);
  p.setBrush(QColor(255, 72, 60));
  p.drawRoundedRect(QRectF(26, -7, 5, 14), 2, 2);
  p.restore();

  // Base of the delegate unit: body, top face, speaker grille, talk button with its ring.
  QLinearGradient body(0, 166, 0, 198);
  body.setColorAt(0, QColor(78, 88, 100));
  body.setColorAt(1, QColor(26, 31, 38));
  p.setPen(QPen(QColor(12, 15, 19), 1));
  p.setBrush(body);
  QPainterPath base;
  // A trapezoid with rounded corners, wider at the bottom (132..253) than at the top (138..246).
  base.moveTo(146, 166);
  base.lineTo(238, 166);
  base.quadTo(244, 166, 246, 172);
  base.lineTo(252, 192);
  base.quadTo(253, 198, 247, 198);
  base.lineTo(137, 198);
  base.quadTo(131, 198, 132, 192);
  base.lineTo(138, 172);
  base.quadTo(140, 166, 146, 166);
  p.drawPath(base);
  p.setPen(QPen(QColor(150, 162, 176, 150), 1));
  p.drawLine(QPointF(147, 168), QPointF(237, 168));
  p.setPen(QPen(QColor(12, 15, 19, 200), 1.6, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 4; ++i) {
    const qreal y = 176 + i * 5;
    p.drawLine(QPointF(148 - i * 1.2, y), QPointF(178, y));
  }
  p.setPen(QPen(QColor(12, 15, 19), 1));
  p.setBrush(QColor(44, 50, 58));
  p.drawRoundedRect(QRectF(190, 176, 34, 14), 4, 4);
  p.setPen(QPen(QColor(255, 80, 66), 2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(207, 183), 3.5, 3.5);
}

}  // namespace

QImage SplashPicture(qreal devicePixelRatio) {
  const QSize size = TSplashForm::kPictureSize;
  // The image is allocated in device pixels and tagged with the ratio, so painting uses logical
  // coordinates while the result stays sharp on dense screens.
  QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  // The area below the band and stripe, from y 217 down, stays white behind the labels.
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  const QRectF band(0, 0, size.width(), 214);
  QLinearGradient sky(band.topLeft(), band.bottomRight());
  sky.setColorAt(0, QColor(12, 38, 74));
  sky.setColorAt(1, QColor(28, 104, 178));
  p.fillRect(band, sky);
  p.save();
  // The clip keeps the wide rings and arcs from spilling below the band at y 214.
  p.setClipRect(band);
  DrawLevelBars(p);
  DrawMicrophone(p);
  p.restore();
  p.fillRect(QRectF(0, 214, size.width(), 3), QColor(56, 182, 232));
  // The name is drawn last so it lies over the rings.
  DrawName(p);
  return image;
}

TSplashImage::TSplashImage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SplashImage"));
  // The ratio is read once here; moving the form to another screen keeps this image.
  picture_ = SplashPicture(ScreenRatio(parent));
}

void TSplashImage::paintEvent(QPaintEvent*) {
  // Stretched to the control.
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // `drawImage` into `rect()` scales the picture to whatever size the control has.
  p.drawImage(rect(), picture_);
}

void TSplashImage::mousePressEvent(QMouseEvent* event) {
  // A press counts only with the left button; any other press clears an earlier one.
  pressed_ = event->button() == Qt::LeftButton;
}

void TSplashImage::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs a left press and a left release inside the control; releasing outside cancels
  // it.
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) emit Clicked();
}

TUrlLabel::TUrlLabel(const QString& text, const QUrl& url, QWidget* parent)
    : QLabel(text, parent), url_(url) {
  // Plain text, so the caption is never interpreted as rich text.
  setTextFormat(Qt::PlainText);
  QFont f = font();
  f.setBold(true);
  f.setUnderline(true);
  setFont(f);
  QPalette pal = palette();
  // The caption takes the active Highlight colour as its text colour.
  pal.setColor(QPalette::WindowText, pal.color(QPalette::Active, QPalette::Highlight));
  setPalette(pal);
  setCursor(Qt::PointingHandCursor);
  setToolTip(url.toString());
  // Sized to the bold, underlined caption, because the form only moves the label.
  adjustSize();
}

void TUrlLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
}

void TUrlLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) QDesktopServices::openUrl(url_);
}

namespace {

// A window manager that frames a window with a title bar gives it its buttons as well, whatever
// the window asks for; the splash goes without a frame, as splash windows do, so it offers
// nothing to minimise, maximise or close while it counts down. The about box keeps its caption.
Qt::WindowFlags FlagsFor(TSplashForm::Mode mode) {
  const Qt::WindowFlags common = Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint;
  if (mode == TSplashForm::Mode::Splash) return common | Qt::SplashScreen | Qt::FramelessWindowHint;
  return common | Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
}

}  // namespace

TSplashForm::TSplashForm(QWidget* owner, Mode mode) : QWidget(owner, FlagsFor(mode)), mode_(mode) {
  setObjectName(mode == Mode::Splash ? QStringLiteral("SplashForm") : QStringLiteral("AboutForm"));
  // Each form is created with `new` and kept by no one, so closing it also frees it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kApplicationTitle));
  setFixedSize(kClientSize);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);

  SplashImage = new TSplashImage(this);
  // Placed at the picture's own size, so the image is drawn one to one.
  SplashImage->setGeometry(QRect(QPoint(0, 0), kPictureSize));
  connect(SplashImage, &TSplashImage::Clicked, this, &TSplashForm::SplashImageClick);

  // Drawn over the picture; clicks on them reach the picture below.
  auto overPicture = [this](const char* name, const QString& text) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    QPalette black = label->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(black);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Mouse events pass through, so clicks on the labels reach the picture's `Clicked`.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
  };
  VersionRzLabel = overPicture("VersionRzLabel", QStringLiteral("Version ") + ProductVersion());
  // 113 x 13 in an 11 px font; a taller default font keeps the top and gets its height.
  VersionRzLabel->setGeometry(182, 239, 113, std::max(13, VersionRzLabel->sizeHint().height()));
  LegalRzLabel = overPicture("LegalRzLabel", QString::fromLatin1(kLegalNotice));
  LegalRzLabel->adjustSize();
  LegalRzLabel->move(295 - LegalRzLabel->width(), 253);

  ProductUrlLabel = new TUrlLabel(QString::fromLatin1(kProductWebText),
                                  QUrl(QString::fromLatin1(kProductWebAddress)), this);
  ProductUrlLabel->setObjectName(QStringLiteral("ProductUrlLabel"));
  ProductUrlLabel->move(69, 267);
  SupportUrlLabel = new TUrlLabel(QString::fromLatin1(kSupportWebText),
                                  QUrl(QString::fromLatin1(kSupportWebAddress)), this);
  SupportUrlLabel->setObjectName(QStringLiteral("SupportUrlLabel"));
  SupportUrlLabel->move(195, 267);

  SplashTimer = new QTimer(this);
  SplashTimer->setObjectName(QStringLiteral("SplashTimer"));
  SplashTimer->setInterval(kTimerInterval);
  connect(SplashTimer, &QTimer::timeout, this, &TSplashForm::SplashTimerTimer);

  QRect area;
  // The about box centres over its owner's top-level window; the splash, or an about box without
  // an owner, centres in the available area of the owner's or the primary screen.
  if (mode == Mode::About && owner) {
    area = owner->window()->geometry();
  } else {
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen) area = screen->availableGeometry();
  }
  // With no screen the area stays invalid, and the form stays where Qt places it.
  if (area.isValid()) move(area.center() - rect().center());
  if (mode == Mode::Splash) SplashTimer->start();
}

void TSplashForm::SplashTimerTimer() {
  // Counts down only while above zero, so `close` runs once; later timeouts do nothing.
  if (countdown_ > 0) {
    --countdown_;
    if (countdown_ == 0) close();
  }
}

void TSplashForm::SplashImageClick() {
  // A splash ignores clicks while `countdown_` is 5 or more. The about box never starts the timer,
  // so a click always closes it.
  if (countdown_ < 5 || !SplashTimer->isActive()) close();
}

// Esc closes as a click on the picture does: the about box at once.
void TSplashForm::keyPressEvent(QKeyEvent* event) {
  // Only a plain Esc acts; every other key goes to the base class.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    SplashImageClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

namespace {

// Shown without blocking and painted before the caller goes on building, as a splash must be;
// waits at most half a second for the window system to map it and leaves user input queued.
void ShowAndPaint(TSplashForm* form) {
  form->show();
  if (QWindow* window = form->windowHandle()) {
    QElapsedTimer waited;
    waited.start();
    // Processes non-user events for up to 10 ms per round and sleeps 5 ms between rounds, until
    // the window is exposed or 500 ms have passed.
    while (!window->isExposed() && waited.elapsed() < 500) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
      QThread::msleep(5);
    }
  }
  // `repaint` paints at once instead of scheduling a paint; the final `processEvents` flushes what
  // that queued.
  form->repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

void ShowSplash(QWidget* owner) {
  ShowAndPaint(new TSplashForm(owner, TSplashForm::Mode::Splash));
}

void ShowAbout(QWidget* mainWindow) {
  ShowAndPaint(new TSplashForm(mainWindow, TSplashForm::Mode::About));
}

}  // namespace vl
