// The splash counts down and closes itself, ignores clicks in its first second; the
// about box stays until the first click; the labels, links and the picture.
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "ProductInfo.h"
#include "splash.h"

using namespace vl;

// Receives the addresses the links open, instead of a browser.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> Opened;

 public slots:
  void Open(const QUrl& url) { Opened << url; }
};

namespace {

QList<TSplashForm*> Forms(TSplashForm::Mode mode) {
  QList<TSplashForm*> forms;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TSplashForm*>(w); f && f->FormMode() == mode) forms << f;
  return forms;
}

// Deletes what close() scheduled for deletion.
void Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// A click the way the window system delivers it: through the window at a point, so the widget
// there (or the one below a mouse-transparent label) receives it.
void ClickWindowAt(QWidget* form, QPoint pos) {
  QTest::mouseClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
}

}  // namespace

class SplashTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QWidget> owner_;

 private slots:
  void init() {
    owner_ = std::make_unique<QWidget>();
    owner_->setGeometry(200, 150, 640, 480);
  }

  void cleanup() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TSplashForm*>(w)) delete w;
    owner_.reset();
  }

  void creationSetsTheDefaults() {
    for (auto mode : {TSplashForm::Mode::Splash, TSplashForm::Mode::About}) {
      auto* form = new TSplashForm(owner_.get(), mode);
      QCOMPARE(form->Countdown(), 6);
      QCOMPARE(form->SplashTimer->interval(), 500);
      QCOMPARE(form->SplashTimer->isActive(), mode == TSplashForm::Mode::Splash);
      QCOMPARE(form->size(), QSize(300, 284));
      QCOMPARE(form->minimumSize(), form->maximumSize());
      QCOMPARE(form->windowTitle(), QStringLiteral("Vantrel Install"));
      QVERIFY(form->testAttribute(Qt::WA_DeleteOnClose));
      QVERIFY(form->isWindow());
      // The splash without a frame, so no window manager gives it buttons; the about box with
      // its caption and no buttons asked for.
      const Qt::WindowFlags flags = form->windowFlags();
      const bool splash = mode == TSplashForm::Mode::Splash;
      QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
      QCOMPARE(form->windowType(), splash ? Qt::SplashScreen : Qt::Window);
      QCOMPARE(flags.testFlag(Qt::FramelessWindowHint), splash);
      QCOMPARE(flags.testFlag(Qt::WindowTitleHint), !splash);
      QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
      QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
      QVERIFY(!flags.testFlag(Qt::WindowMinMaxButtonsHint));
      QCOMPARE(form->palette().color(QPalette::Window), QColor(Qt::white));
      QVERIFY(form->autoFillBackground());
      delete form;
    }
  }

  void theLabelsShowVersionNoticeAndLinks() {
    auto* form = new TSplashForm(owner_.get(), TSplashForm::Mode::About);
    QCOMPARE(form->SplashImage->geometry(), QRect(0, 0, 300, 268));
    QCOMPARE(ProductVersion(), QStringLiteral(VL_EXPECTED_VERSION));
    QCOMPARE(form->VersionRzLabel->text(), QStringLiteral("Version " VL_EXPECTED_VERSION));
    QCOMPARE(form->VersionRzLabel->pos(), QPoint(182, 239));
    QCOMPARE(form->VersionRzLabel->width(), 113);
    QVERIFY(form->VersionRzLabel->height() >= 13);
    QVERIFY(form->VersionRzLabel->alignment().testFlag(Qt::AlignRight));
    QVERIFY(form->VersionRzLabel->font().bold());
    QCOMPARE(form->LegalRzLabel->text(), QStringLiteral("Copyright (C) 2026 Vantrel"));
    QCOMPARE(form->LegalRzLabel->geometry().right() + 1, 295);
    QCOMPARE(form->LegalRzLabel->y(), 253);
    QVERIFY(form->LegalRzLabel->font().bold());
    for (QLabel* label : {form->VersionRzLabel, form->LegalRzLabel}) {
      QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
      QVERIFY(!label->autoFillBackground());  // drawn over the picture
    }
    QCOMPARE(form->ProductUrlLabel->pos(), QPoint(69, 267));
    QCOMPARE(form->SupportUrlLabel->pos(), QPoint(195, 267));
    for (TUrlLabel* link : {form->ProductUrlLabel, form->SupportUrlLabel}) {
      QVERIFY(link->font().bold());
      QVERIFY(link->font().underline());
      QCOMPARE(link->palette().color(QPalette::WindowText),
               QApplication::palette().color(QPalette::Active, QPalette::Highlight));
      QVERIFY(link->geometry().bottom() < 284);
    }
    QCOMPARE(form->ProductUrlLabel->Url(), QUrl(QStringLiteral("https://www.vantrel.example/")));
    QCOMPARE(form->SupportUrlLabel->Url(),
             QUrl(QStringLiteral("https://support.vantrel.example/")));
    // The two links do not run into each other or out of the window.
    QVERIFY(form->ProductUrlLabel->geometry().right() < form->SupportUrlLabel->x());
    QVERIFY(form->SupportUrlLabel->geometry().right() < 300);
    delete form;
  }

  void thePictureIsDrawn() {
    const QImage picture = SplashPicture();
    QCOMPARE(picture.size(), QSize(300, 268));
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 4)
      for (int x = 0; x < picture.width(); x += 4) colours.insert(picture.pixel(x, y));
    QVERIFY2(colours.size() > 50, "a picture, not a plain fill");
    // The strip under the version and legal labels stays white, so the black text reads.
    for (int x = 120; x < 300; x += 3) QCOMPARE(picture.pixelColor(x, 240), QColor(Qt::white));
    const QImage sharp = SplashPicture(2.0);
    QCOMPARE(sharp.size(), QSize(600, 536));
    QCOMPARE(sharp.deviceIndependentSize(), QSizeF(300, 268));
  }

  void aClickAtCountdown5LeavesTheSplashOpen() {
    QPointer<TSplashForm> form = new TSplashForm(owner_.get(), TSplashForm::Mode::Splash);
    form->SplashTimer->stop();  // ticks driven by the test; the countdown logic is the timer's
    form->SplashTimer->start(60 * 60 * 1000);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QTest::mouseClick(form->SplashImage, Qt::LeftButton);  // countdown 6
    Settle();
    QVERIFY(form);
    form->SplashTimerTimer();
    QCOMPARE(form->Countdown(), 5);
    QTest::mouseClick(form->SplashImage, Qt::LeftButton);
    Settle();
    QVERIFY(form);
    QVERIFY(form->isVisible());
    form->SplashTimerTimer();
    QCOMPARE(form->Countdown(), 4);
    QTest::mouseClick(form->SplashImage, Qt::LeftButton);
    Settle();
    QVERIFY(!form);  // closed and freed
  }

  void aClickOnTheVersionLabelReachesThePicture() {
    QPointer<TSplashForm> form = new TSplashForm(owner_.get(), TSplashForm::Mode::About);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    ClickWindowAt(form, form->VersionRzLabel->geometry().center());
    Settle();
    QVERIFY(!form);
  }

  void theSplashClosesItselfAfter6Ticks() {
    QPointer<TSplashForm> form = new TSplashForm(owner_.get(), TSplashForm::Mode::Splash);
    form->SplashTimer->stop();
    form->show();
    for (int tick = 1; tick <= 5; ++tick) {
      form->SplashTimerTimer();
      QCOMPARE(form->Countdown(), 6 - tick);
      Settle();
      QVERIFY(form);
    }
    form->SplashTimerTimer();
    Settle();
    QVERIFY(!form);
  }

  void theAboutBoxClosesOnTheFirstClick() {
    ShowAbout(owner_.get());
    QList<TSplashForm*> about = Forms(TSplashForm::Mode::About);
    QCOMPARE(about.size(), 1);
    QPointer<TSplashForm> form = about.front();
    QVERIFY(form->isVisible());
    QCOMPARE(form->Countdown(), 6);
    QVERIFY(!form->SplashTimer->isActive());
    QCOMPARE(form->parentWidget(), owner_.get());
    QTest::mouseClick(form->SplashImage, Qt::LeftButton);
    Settle();
    QVERIFY(!form);
  }

  // Esc is a click on the picture: the about box goes at once, the splash not in its first
  // second.
  void escClosesAsAClickDoes() {
    ShowAbout(owner_.get());
    QPointer<TSplashForm> about = Forms(TSplashForm::Mode::About).value(0);
    QVERIFY(about);
    about->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : about.data(),
                    Qt::Key_Escape);
    Settle();
    QVERIFY(!about);

    QPointer<TSplashForm> splash = new TSplashForm(owner_.get(), TSplashForm::Mode::Splash);
    splash->SplashTimer->start(60 * 60 * 1000);  // ticks driven by the test
    splash->show();
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    QTest::keyClick(splash, Qt::Key_Escape);  // countdown 6
    Settle();
    QVERIFY(splash);
    splash->SplashTimerTimer();
    splash->SplashTimerTimer();
    QTest::keyClick(splash, Qt::Key_Escape);  // countdown 4
    Settle();
    QVERIFY(!splash);
  }

  void aClickOutsideThePictureClosesNothing() {
    QPointer<TSplashForm> form = new TSplashForm(owner_.get(), TSplashForm::Mode::About);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    ClickWindowAt(form, QPoint(20, 278));  // the white strip below the picture
    QTest::mousePress(form->SplashImage, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(form->SplashImage, Qt::LeftButton, {}, QPoint(10, 400));  // dragged off
    Settle();
    QVERIFY(form);
  }

  void eachAboutRequestCreatesAFreshInstance() {
    owner_->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));
    ShowAbout(owner_.get());
    ShowAbout(owner_.get());
    const QList<TSplashForm*> about = Forms(TSplashForm::Mode::About);
    QCOMPARE(about.size(), 2);
    QVERIFY(about[0] != about[1]);
    for (TSplashForm* form : about) {
      QVERIFY(form->isVisible());
      // Centred before the frame is known: off by half the frame at most (2 px offscreen).
      QVERIFY(
          (form->frameGeometry().center() - owner_->frameGeometry().center()).manhattanLength() <=
          6);
    }
  }

  void theSplashIsCentredOnTheScreen() {
    ShowSplash();
    const QList<TSplashForm*> splash = Forms(TSplashForm::Mode::Splash);
    QCOMPARE(splash.size(), 1);
    QVERIFY(splash.front()->isVisible());
    QCOMPARE(splash.front()->parentWidget(), nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY((splash.front()->frameGeometry().center() - screen.center()).manhattanLength() <= 6);
  }

  void theLinksOpenTheirAddresses() {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    QPointer<TSplashForm> form = new TSplashForm(owner_.get(), TSplashForm::Mode::About);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    ClickWindowAt(form, form->ProductUrlLabel->geometry().center());
    ClickWindowAt(form, form->SupportUrlLabel->geometry().center());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.Opened, QList<QUrl>({QUrl(QString::fromLatin1(kProductWebAddress)),
                                          QUrl(QString::fromLatin1(kSupportWebAddress))}));
    Settle();
    QVERIFY(form);  // a link is not the picture
  }

  // In real time: the splash is gone after 3 s, the about box shown beside it stays.
  void theSplashLastsThreeSecondsAndTheAboutBoxStays() {
    QElapsedTimer clock;
    clock.start();
    ShowSplash(owner_.get());
    ShowAbout(owner_.get());
    QPointer<TSplashForm> splash = Forms(TSplashForm::Mode::Splash).value(0);
    QPointer<TSplashForm> about = Forms(TSplashForm::Mode::About).value(0);
    QVERIFY(splash && about);
    // It closes on its own; a busy machine may only deliver the timer late.
    QTRY_VERIFY_WITH_TIMEOUT(!splash, 20000);
    const qint64 lasted = clock.elapsed();
    QVERIFY2(lasted >= 2800, qPrintable(QString::number(lasted)));
    QTest::qWait(700);
    QVERIFY(about);
    QVERIFY(about->isVisible());
    QCOMPARE(about->Countdown(), 6);
  }
};

QTEST_MAIN(SplashTest)
#include "SplashTest.moc"
