#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <exception>

#include "ProgramEntry.h"

namespace {

// An error that reaches the message loop is shown with its text, and the program goes on.
class Application final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      QMessageBox::critical(activeWindow(), applicationName(), QString::fromUtf8(e.what()));
    } catch (...) {
      QMessageBox::critical(activeWindow(), applicationName(), "Unexpected error");
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Application app(argc, argv);
  Application::setApplicationName("Vantrel Install");
  Application::setApplicationVersion(VL_VERSION);
  Application::setQuitOnLastWindowClosed(false);
  // The windows are laid out for a small sans-serif face of about 11 pixels.
  QFont font("Liberation Sans");
  font.setPixelSize(11);
  Application::setFont(font);
  try {
    return vl::RunProgram(
        Application::arguments(),
        [] {
          vl::StartupInfo info;
          info.DebuggerAttached = vl::DebuggerAttached();
          return info;
        },
        vl::RecogniseOperatingSystem);
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, Application::applicationName(), QString::fromUtf8(e.what()));
  }
  return 0;
}
