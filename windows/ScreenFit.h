#pragma once

#include <QObject>

class QWidget;

namespace vl {

// Puts a top-level window inside the available area of the screen its centre is on (else the
// nearest one): a window that can be resized is made no larger than that area, its minimum size
// too on a screen smaller than it, and moved so that its frame lies inside; a window of fixed size
// larger than the area keeps its top-left corner, and so its title bar, on the screen. The frame is
// the window's own once the window system has framed it, else none.
void FitOnScreen(QWidget& window);

// While it lives, every window the program shows (the main window, dialogs, message boxes, details
// windows) is fitted on the screen as it appears; menus and tool tips place themselves.
class WindowsOnScreen final : public QObject {
 public:
  WindowsOnScreen();
  ~WindowsOnScreen() override;
  WindowsOnScreen(const WindowsOnScreen&) = delete;
  WindowsOnScreen& operator=(const WindowsOnScreen&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vl
