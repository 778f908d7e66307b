// The message box layout as a function of sizes: the edge cases from given label sizes.
#include <QtTest>

#include "OurMessageBox.h"

using vl::LayoutMessageBox;
using vl::MessageBoxLayout;
using vl::MessageBoxLayoutInput;

namespace {

// A frame as a dialog border with a caption bar has on the original platform.
const QSize kWindowsFrame(6, 25);

// The input of one layout: label at left 64 with `labelTop` from before, the shared image place,
// 75 x 25 buttons (their previous places as the creation left them), set by visible buttons.
MessageBoxLayoutInput Input(int labelTop, QSize label, int visibleButtons,
                            QSize frame = kWindowsFrame) {
  MessageBoxLayoutInput in;
  in.Label = QRect(QPoint(64, labelTop), label);
  in.Image = QRect(12, 12, 40, 40);
  in.Button1 = QRect(8, 62, 75, 25);
  in.Button2 = QRect(88, 62, 75, 25);
  in.Button3 = QRect(168, 62, 75, 25);
  in.Button2Visible = visibleButtons >= 2;
  in.Button3Visible = visibleButtons >= 3;
  in.Frame = frame;
  in.MinimumOuter = QSize(150, 120);
  return in;
}

// ShowMessageBox lays out twice in one call; the second layout starts from the first one's top.
MessageBoxLayout TwoPasses(int previousTop, QSize label, int visibleButtons,
                           QSize frame = kWindowsFrame) {
  const MessageBoxLayout first = LayoutMessageBox(Input(previousTop, label, visibleButtons, frame));
  return LayoutMessageBox(Input(first.Label.top(), label, visibleButtons, frame));
}

}  // namespace

class MessageBoxLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void aOneLineMessageSitsCentredOnTheImage() {
    const MessageBoxLayout out = TwoPasses(12, QSize(180, 13), 2);
    QCOMPARE(out.Label.top(), 25);  // 12 + (40 - 13) / 2
    QCOMPARE(out.Button1.top(), 62);
    QCOMPARE(out.Button2.top(), 62);
    QCOMPARE(out.Client.height(), 25 + 13 + 59);  // 97, the outer 122 is above the minimum
    QCOMPARE(out.Outer.height(), 97 + kWindowsFrame.height());
  }

  void theHeightUsesTheTopFromBeforeTheLayout() {
    // From a five-line message's top (12) the first pass is 2 px short of the second.
    const MessageBoxLayout first = LayoutMessageBox(Input(12, QSize(180, 13), 2));
    QCOMPARE(first.Label.top(), 25);
    QCOMPARE(first.Outer.height(), 120);  // 12 + 13 + 25 + 25 + 34 = 109, raised to the minimum
    const MessageBoxLayout second = LayoutMessageBox(Input(first.Label.top(), QSize(180, 13), 2));
    QCOMPARE(second.Outer.height(), 25 + 13 + 25 + 25 + 34);
  }

  void theMinimumOuterHeightCanMakeAOneLineBoxTaller() {
    // Without a frame (a platform that reports none) 97 is below the minimum of 120.
    const MessageBoxLayout out = TwoPasses(25, QSize(180, 13), 2, QSize(0, 0));
    QCOMPARE(out.Label.top(), 25);
    QCOMPARE(out.Button1.top(), 62);
    QCOMPARE(out.Client.height(), 120);
  }

  void aFiveLineMessageStartsAtTheImageTop() {
    const MessageBoxLayout out = TwoPasses(25, QSize(220, 65), 1);
    QCOMPARE(out.Label.top(), 12);
    QCOMPARE(out.Button1.top(), 12 + 65 + 10);  // 87
    QCOMPARE(out.Client.height(), 12 + 65 + 59);
  }

  void halvingTruncatesTowardZero() {
    // (40 - 41) / 2 is 0, not -1: a text 1 px taller than the image still counts as centred.
    const MessageBoxLayout out = LayoutMessageBox(Input(25, QSize(100, 41), 1));
    QCOMPARE(out.Label.top(), 12);
    QCOMPARE(out.Button1.top(), 62);
    const MessageBoxLayout taller = LayoutMessageBox(Input(25, QSize(100, 42), 1));
    QCOMPARE(taller.Label.top(), 12);
    QCOMPARE(taller.Button1.top(), 12 + 42 + 10);
    // An odd difference rounds down: (40 - 14) / 2 = 13, (40 - 15) / 2 = 12.
    QCOMPARE(LayoutMessageBox(Input(25, QSize(100, 15), 1)).Label.top(), 24);
  }

  void aShortTextWithThreeButtonsIsAsWideAsTheButtons() {
    const MessageBoxLayout out = TwoPasses(25, QSize(60, 13), 3);
    QCOMPARE(out.Client.width(), 251);  // 235 + 16
    QCOMPARE(out.Button1.left(), 8);
    QCOMPARE(out.Button2.left(), 88);
    QCOMPARE(out.Button3.left(), 168);
  }

  void aLongLineMakesTheBoxEightPixelsWiderThanTheLabel() {
    const MessageBoxLayout out = TwoPasses(25, QSize(500, 13), 2);
    QCOMPARE(out.Client.width(), 64 + 500 + 8);
    const int w = 155;
    QCOMPARE(out.Button1.left(), (572 - w) / 2);
    QCOMPARE(out.Button2.left(), out.Button1.left() + 80);
    // Centred: the margins differ by the truncated half pixel at most.
    const int right = out.Client.width() - out.Button2.right() - 1;
    QVERIFY(qAbs(right - out.Button1.left()) <= 1);
    // One button: w = 75.
    const MessageBoxLayout one = TwoPasses(25, QSize(500, 13), 1);
    QCOMPARE(one.Button1.left(), (572 - 75) / 2);
  }

  void theMinimumWidthCountsBeforeTheButtonsAreCentred() {
    // 75 < 64 + 20 - 8: label branch; 6 + 92 is raised to 150, so the client is 144 wide.
    const MessageBoxLayout out = TwoPasses(25, QSize(20, 13), 1);
    QCOMPARE(out.Outer.width(), 150);
    QCOMPARE(out.Client.width(), 144);
    QCOMPARE(out.Button1.left(), (144 - 75) / 2);
  }

  void aTinyLabelLeavesTheButtonAtTheLeft() {
    // 75 >= 64 + 11 - 8: button branch, B1.left = 8 even though the minimum widened the box.
    const MessageBoxLayout out = TwoPasses(25, QSize(11, 13), 1);
    QCOMPARE(out.Client.width(), 144);
    QCOMPARE(out.Button1.left(), 8);
  }

  void theWidthComparisonIsStrict() {
    // w = 155 and 64 + 99 - 8 = 155: not smaller, so the width comes from the buttons.
    const MessageBoxLayout equal = TwoPasses(25, QSize(99, 13), 2, QSize(0, 0));
    QCOMPARE(equal.Client.width(), 155 + 16);
    QCOMPARE(equal.Button1.left(), 8);
    const MessageBoxLayout wider = TwoPasses(25, QSize(100, 13), 2, QSize(0, 0));
    QCOMPARE(wider.Client.width(), 64 + 100 + 8);
    QCOMPARE(wider.Button1.left(), (172 - 155) / 2);
  }

  void hiddenButtonsKeepTheirPlaceButFollowTheTop() {
    const MessageBoxLayout out = TwoPasses(25, QSize(400, 65), 1);
    QCOMPARE(out.Button2.left(), 88);
    QCOMPARE(out.Button3.left(), 168);
    QCOMPARE(out.Button2.top(), out.Button1.top());
    QCOMPARE(out.Button3.top(), out.Button1.top());
    QCOMPARE(out.Button2.size(), QSize(75, 25));
  }

  void theLabelKeepsItsLeftAndSize() {
    const MessageBoxLayout out = TwoPasses(40, QSize(123, 26), 3);
    QCOMPARE(out.Label.left(), 64);
    QCOMPARE(out.Label.size(), QSize(123, 26));
    QCOMPARE(out.Label.top(), 12 + 7);
  }
};

QTEST_GUILESS_MAIN(MessageBoxLayoutTest)
#include "MessageBoxLayoutTest.moc"
