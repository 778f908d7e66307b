#pragma once

#include <QImage>
#include <QLabel>
#include <QUrl>
#include <QWidget>
#include <cstdint>

class QTimer;

// One small window that is the start-up splash (closes itself after 3 s) and the
// about box (stays until clicked).
namespace vl {

// A clickable picture: Clicked on a left-button release over it after a press on it.
class TSplashImage : public QWidget {
  Q_OBJECT

 public:
  explicit TSplashImage(QWidget* parent);

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
  bool pressed_ = false;
};

// A web-link label: bold, underlined, in the highlight colour; a click opens its address with
// QDesktopServices (which tests can redirect with QDesktopServices::setUrlHandler).
class TUrlLabel : public QLabel {
  Q_OBJECT

 public:
  TUrlLabel(const QString& text, const QUrl& url, QWidget* parent);
  QUrl Url() const { return url_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QUrl url_;
  bool pressed_ = false;
};

class TSplashForm : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { Splash, About };
  static constexpr QSize kClientSize{300, 284};
  static constexpr QSize kPictureSize{300, 268};
  static constexpr int kTimerInterval = 500;  // ms
  static constexpr std::uint16_t kStartCountdown = 6;

  // Frees itself when closed. Splash: centred on the screen, timer running. About: centred over
  // the owner's window, timer stopped. Not shown yet (ShowSplash, ShowAbout).
  TSplashForm(QWidget* owner, Mode mode);

  int Countdown() const { return countdown_; }
  Mode FormMode() const { return mode_; }

  // The controls.
  QTimer* SplashTimer;
  TSplashImage* SplashImage;
  QLabel* VersionRzLabel;
  QLabel* LegalRzLabel;
  TUrlLabel* ProductUrlLabel;
  TUrlLabel* SupportUrlLabel;

 public slots:
  // Every 500 ms while the timer runs: counts down and closes at 0.
  void SplashTimerTimer();
  // Closes when the countdown is below 5 or the timer is stopped (splash after its first
  // second; about box at once).
  void SplashImageClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::uint16_t countdown_ = kStartCountdown;
  Mode mode_;
};

// The picture, 300 x 268 logical pixels at `devicePixelRatio`.
QImage SplashPicture(qreal devicePixelRatio = 1.0);

// Creates the splash, shows it and paints it at once (the caller skips this when a debugger is
// attached). `owner`, when given, frees it with itself.
void ShowSplash(QWidget* owner = nullptr);
// A fresh about box each time, owned by and centred over `mainWindow`, shown without blocking.
void ShowAbout(QWidget* mainWindow);

}  // namespace vl
