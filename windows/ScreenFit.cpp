#include "ScreenFit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace vl {

namespace {

QScreen* ScreenNearest(QPoint point) {
  if (QScreen* at = QGuiApplication::screenAt(point)) return at;
  QScreen* nearest = QGuiApplication::primaryScreen();
  int best = -1;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    const QPoint inside(std::clamp(point.x(), area.left(), area.right()),
                        std::clamp(point.y(), area.top(), area.bottom()));
    const int distance = (inside - point).manhattanLength();
    if (best < 0 || distance < best) {
      best = distance;
      nearest = screen;
    }
  }
  return nearest;
}

// Where `from`..`from + length` goes within `start`..`start + room`: inside when it fits, else
// from `start`.
int Within(int from, int length, int start, int room) {
  return std::clamp(from, start, std::max(start, start + room - length));
}

}  // namespace

void FitOnScreen(QWidget& window) {
  const QRect frameRect = window.frameGeometry();
  QRect client = window.geometry();
  // Before the window system has framed the window, Qt reports no frame (or even a negative one).
  const QMargins frame(std::max(0, client.left() - frameRect.left()),
                       std::max(0, client.top() - frameRect.top()),
                       std::max(0, frameRect.right() - client.right()),
                       std::max(0, frameRect.bottom() - client.bottom()));
  const QScreen* screen = ScreenNearest(client.marginsAdded(frame).center());
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize room(area.width() - frame.left() - frame.right(),
                   area.height() - frame.top() - frame.bottom());
  if (window.minimumSize() != window.maximumSize()) {
    window.setMinimumSize(window.minimumSize().boundedTo(room));
    client.setSize(client.size().boundedTo(room));
  }
  client.moveTopLeft(
      QPoint(Within(client.left() - frame.left(), client.width() + frame.left() + frame.right(),
                    area.left(), area.width()) +
                 frame.left(),
             Within(client.top() - frame.top(), client.height() + frame.top() + frame.bottom(),
                    area.top(), area.height()) +
                 frame.top()));
  if (client != window.geometry()) window.setGeometry(client);
}

WindowsOnScreen::WindowsOnScreen() {
  QCoreApplication::instance()->installEventFilter(this);
}

WindowsOnScreen::~WindowsOnScreen() {
  QCoreApplication::instance()->removeEventFilter(this);
}

// A window's show event comes after its place is chosen (a dialog centred over its owner) and
// before the window system maps it; the window system's own show events (after un-minimising)
// bring no new place.
bool WindowsOnScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    const Qt::WindowType type = widget->windowType();
    if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop)
      FitOnScreen(*widget);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vl
