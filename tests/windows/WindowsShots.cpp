// Writes PNG pictures of the message box and the splash, for a person to look at:
//   QT_QPA_PLATFORM=offscreen windows_shots OUT_DIR
//   xvfb-run -s "-screen 0 1024x768x24" windows_shots OUT_DIR   (adds grabs of the screen)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <cstdio>

#include "OurMessageBox.h"
#include "splash.h"

namespace {

// Runs the event loop for about 300 ms, sleeping 10 ms between passes, so the show, activation and
// layout events reach the window before it is grabbed. The closing repaint paints the widget
// synchronously, so the grab gets its finished state.
void Settle(QWidget* w) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 300) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
  w->repaint();
}

// The widget as it paints itself and, on a real display (Xvfb), the screen where it shows.
bool Save(QWidget* w, const QString& path) {
  bool ok = w->grab().save(path);
  std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), w->width(),
              w->height());
  // The offscreen platform has no real screen to capture, so the extra screen grab is taken only
  // on a real display such as Xvfb.
  if (QGuiApplication::platformName() != QLatin1String("offscreen") && w->screen()) {
    QString screenPath = path;
    // Only the file name changes, e.g. splash.png becomes splash-screen.png beside the first
    // picture.
    screenPath.replace(QLatin1String(".png"), QLatin1String("-screen.png"));
    // An 8 px margin on each side keeps the window manager's frame and whatever lies just around
    // it in the capture.
    const QRect r = w->frameGeometry().adjusted(-8, -8, 8, 8);
    const bool saved =
        w->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(screenPath);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(screenPath));
    // Both the widget picture and the screen grab must be written for this shot to count as a
    // success.
    ok = saved && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Without an argument, the pictures go to the current directory.
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);
  bool ok = true;

  QWidget owner;
  owner.setGeometry(100, 100, 640, 480);
  owner.show();
  // One box is reused for every shot and refilled by PrepareMessage. Its parent, owner, frees it
  // at the end.
  auto* box = new vl::TMessageBoxForm(&owner);
  struct Shot {
    const char* File;
    QString Text;
    int Kind, Buttons, Default;
  };
  const Shot shots[] = {
      {"messagebox-question.png", "Test in progress, exit program anyway?", vl::MessageQuestion,
       vl::ButtonsYesNo, 1},
      {"messagebox-stop.png",
       "No contact with the Central Unit on COM1.\r\nCheck that the serial cable is connected,\r\n"
       "that the Central Unit is switched on,\r\nand that no other program uses the port.\r\n"
       "Then press Start again.",
       vl::MessageStop, vl::ButtonsOk, 0},
      {"messagebox-warning-3.png", "Save changes?", vl::MessageWarning, vl::ButtonsYesNoCancel, 2},
      {"messagebox-information.png", "The test table was emptied.", vl::MessageInformation,
       vl::ButtonsOkCancel, 0},
  };
  for (const Shot& s : shots) {
    box->PrepareMessage(s.Text, s.Kind, s.Buttons, s.Default, vl::MessageBoxCaption);
    box->show();
    box->activateWindow();
    Settle(box);
    std::printf("active %d, focus %s\n", box->isActiveWindow(),
                QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName())
                                            : "none");
    ok = Save(box, out + QLatin1Char('/') + QLatin1String(s.File)) && ok;
    box->Button1->click();
  }

  // About mode leaves the countdown timer stopped, so the window cannot close itself before it is
  // grabbed.
  auto* splash = new vl::TSplashForm(nullptr, vl::TSplashForm::Mode::About);
  splash->show();
  Settle(splash);
  ok = Save(splash, out + QStringLiteral("/splash.png")) && ok;
  // Scale 2.0 renders the picture at twice its pixel size for high-density screens.
  ok = vl::SplashPicture(2.0).save(out + QStringLiteral("/splash-picture@2x.png")) && ok;
  delete splash;
  // The exit status is 1 if any picture failed to write.
  return ok ? 0 : 1;
}
