#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <exception>
#include <iostream>
#include <string_view>

#include "ProgramEntry.h"

namespace {

constexpr const char* Usage =
    "usage: vlinstall [u] [Qt options such as -platform NAME]\n"
    "       vlinstall --help | --version\n"
    "\n"
    "Opens the test tool's main window for the Central Unit on the serial port chosen under\n"
    "File > Settings. Only one copy runs per user. An argument starting with \"u\" only says that\n"
    "the program is installed and exits. The same tests without a window: vlinstall-cli.\n"
    "\n"
    "Settings:  ~/.config/Vantrel/VLInstall.conf\n"
    "Test list: ~/.local/share/Vantrel/VLIDB/DelegateUnitContactTest2.DB\n";

// The options Qt takes, with one dash or two; the first ones are followed by a value.
constexpr std::string_view QtOptionsWithValue[] = {"platform",
                                                   "platformpluginpath",
                                                   "platformtheme",
                                                   "plugin",
                                                   "qwindowgeometry",
                                                   "qwindowicon",
                                                   "qwindowtitle",
                                                   "display",
                                                   "geometry",
                                                   "title",
                                                   "name",
                                                   "style",
                                                   "stylesheet",
                                                   "session",
                                                   "fontengine",
                                                   "dialogs",
                                                   "qmljsdebugger"};
constexpr std::string_view QtFlags[] = {"reverse", "widgetcount", "nograb",
                                        "dograb",  "sync",        "testability"};

// How many arguments the option `arg` takes up with its value: 1 or 2; 0 when Qt knows no such
// option.
int QtOptionLength(std::string_view arg) {
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  const std::string_view name = arg.substr(0, arg.find('='));
  for (std::string_view option : QtFlags)
    if (arg == option) return 1;
  for (std::string_view option : QtOptionsWithValue)
    if (name == option) return name.size() == arg.size() ? 2 : 1;
  return 0;
}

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
  // Answered before Qt starts, so neither needs a window or a display.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << Usage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "vlinstall " VL_VERSION "\n";
      return 0;
    }
  }
  // An option neither Qt nor the program knows is a usage error, before Qt starts; other words
  // are the command line's pieces, of which only those starting with "u" count.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with('-') || arg == "-") continue;
    const int length = QtOptionLength(arg);
    if (length == 0 || i + length > argc) {
      std::cerr << "vlinstall: " << (length == 0 ? "unknown option " : "missing value for ") << arg
                << "\n"
                << Usage;
      return 2;
    }
    i += length - 1;
  }
  Application app(argc, argv);
  Application::setApplicationName("Vantrel Install");
  Application::setApplicationVersion(VL_VERSION);
  Application::setQuitOnLastWindowClosed(false);
  // The windows are laid out for a small sans-serif face of about 11 pixels; Arial has the same
  // metrics where Liberation Sans is not installed (Windows).
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
  font.setPixelSize(11);
  Application::setFont(font);
  // The room map and the printed pages ask for Arial; where it is missing (Wine), its twin.
  QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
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
