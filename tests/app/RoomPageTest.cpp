// The main window's "Room" page on the offscreen platform: the seats in rows, dragged into the
// room's shape and kept, a venue plan with a bad line, and the colours a test leaves behind.
// Every test function runs in a process of its own (see CMakeLists.txt).
#include <QFile>
#include <QHelpEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolTip>
#include <QtTest>

#include "Dialogs.h"
#include "RoomPage.h"
#include "RoomSeats.h"
#include "RoomStore.h"
#include "SteadySite.h"
#include "WindowFixture.h"

namespace vl {

namespace {

RoomMapView* ShowRoom(TMainForm& w) {
  auto* pages = w.findChild<QTabWidget*>();
  for (int i = 0; pages && i < pages->count(); ++i)
    if (pages->tabText(i) == "Room") pages->setCurrentIndex(i);
  return w.findChild<RoomMapView*>("RoomMapView");
}

QString WorkFile(const char* name) {
  return qEnvironmentVariable("XDG_DATA_HOME") + "/Vantrel/VLIDB/" + name;
}

const RoomTile* TileOf(RoomMapView& view, std::int32_t seat) {
  for (const RoomTile& t : view.Scene().Tiles())
    if (t.Seat == seat) return &t;
  return nullptr;
}

QPoint Centre(const RoomTile& t) {
  return QPoint(static_cast<int>(t.X + t.Width / 2), static_cast<int>(t.Y + t.Height / 2));
}

// The colour of a tile beside its texts, as the page drew it.
QColor FillOf(RoomMapView& view, std::int32_t seat) {
  const RoomTile* t = TileOf(view, seat);
  if (!t) return {};
  return view.grab().toImage().pixelColor(static_cast<int>(t->X + t->Width * 0.12),
                                          static_cast<int>(t->Y + t->Height / 2));
}

QColor ColourOf(Rgb c) {
  return QColor(c.R, c.G, c.B);
}

void Drag(QWidget* view, QPoint from, QPoint to) {
  QTest::mousePress(view, Qt::LeftButton, {}, from);
  QTest::mouseMove(view, (from + to) / 2);
  QTest::mouseMove(view, to);
  QTest::mouseRelease(view, Qt::LeftButton, {}, to);
}

void Shot(QWidget& w, const char* name) {
  if (!qEnvironmentVariableIsEmpty("VL_SHOTS_DIR"))
    w.grab().save(qEnvironmentVariable("VL_SHOTS_DIR") + "/" + name);
}

sim::UnitConfig UnitAt(std::uint32_t address, std::uint8_t cuLevel) {
  sim::UnitConfig u = test::SteadyUnit(address, 20);
  u.CuLevels = {cuLevel, cuLevel, cuLevel, cuLevel};
  u.AudioLevel = 60;
  u.DataLevel = 60;
  return u;
}

}  // namespace

class RoomPageTest : public QObject {
  Q_OBJECT

 public:
  RoomPageTest() {
    SetDialogScript([this](const DialogRequest& r) {
      dialogs.push_back(r);
      return int(IdYes);
    });
  }

 private:
  std::vector<DialogRequest> dialogs;

 private slots:
  // A small room against the simulated CU: a strong unit, a weak one and one too weak to pass,
  // with a quiet CU (4 uV of noise on every channel).
  void theRoomFollowsATestInItsVerdictColours() {
    sim::CuConfig site = test::SteadySite({UnitAt(1001, 60), UnitAt(1002, 151), UnitAt(1003, 183)});
    site.Noise = {181, 181, 181, 181};
    site.MuteLevels = {184, 184, 184, 184};  // 1 uV: the CU opens for every seat
    sim::SimServer server(site, Clock::System());
    const std::string error = test::UseSimulator(server);
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(!test::MakeTestTable(test::TemplateBesideProgram(), {{1, 1001}, {2, 1002}, {3, 1003}})
                 .empty());
    test::RunWindow({}, [&](TMainForm& w) {
      w.resize(1000, 700);
      RoomMapView* view = ShowRoom(w);
      QVERIFY(view);
      QTRY_VERIFY(view->isVisible());
      for (std::int32_t seat : {1, 2, 3}) QCOMPARE(FillOf(*view, seat), ColourOf(RoomUntestedFill));

      w.findChild<QLineEdit*>("TestTimeEdit")->setText("0:05");
      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      ShowRoom(w);
      // The unit being measured is framed while the others wait in grey.
      const auto framed = [&](std::int32_t seat) {
        const RoomTile* t = TileOf(*view, seat);
        return t && view->grab().toImage().pixelColor(static_cast<int>(t->X + 1),
                                                      static_cast<int>(t->Y + t->Height / 2)) ==
                        QColor(0x00, 0x33, 0xcc);
      };
      QTRY_VERIFY_WITH_TIMEOUT(framed(1), 30000);
      QVERIFY(!framed(2) && !framed(3));
      Shot(w, "room-during-test-seat1.png");
      QTRY_VERIFY_WITH_TIMEOUT(framed(2), 30000);
      QCOMPARE(FillOf(*view, 1), ColourOf(VerdictFill(Verdict::Pass)));
      QCOMPARE(FillOf(*view, 3), ColourOf(RoomUntestedFill));
      Shot(w, "room-during-test-seat2.png");
      QTRY_COMPARE_WITH_TIMEOUT(w.CurrentRunState(), TestDone, 60000);

      ShowRoom(w);
      QCOMPARE(FillOf(*view, 1), ColourOf(VerdictFill(Verdict::Pass)));
      QCOMPARE(FillOf(*view, 2), ColourOf(VerdictFill(Verdict::Weak)));
      QCOMPARE(FillOf(*view, 3), ColourOf(VerdictFill(Verdict::Fail)));
      QVERIFY(!framed(1) && !framed(2) && !framed(3));
      Shot(w, "room-after-test.png");

      // The tip holds the verdict with its reasons and the mean levels.
      QHelpEvent help(QEvent::ToolTip, Centre(*TileOf(*view, 2)),
                      view->mapToGlobal(Centre(*TileOf(*view, 2))));
      QApplication::sendEvent(view, &help);
      QVERIFY2(
          QToolTip::text().startsWith("Seat 2, unit 1002\nWeak: CU audio 1: 20 uV, margin 14.0 dB"),
          qPrintable(QToolTip::text()));
      QVERIFY2(QToolTip::text().contains("\nCU A1 Mean: 2.949"), qPrintable(QToolTip::text()));

      // A double-click opens the unit's details as the grid's does.
      QTest::mouseDClick(view, Qt::LeftButton, {}, Centre(*TileOf(*view, 3)));
      TShowDetailsForm* details = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TShowDetailsForm*>(top); form && !form->ShowCentralUnit())
          details = form;
      QVERIFY(details);
      QTRY_VERIFY(details->isVisible());
      QCOMPARE(details->DetailsRowIndex, 2);
      w.close();
    });
    // The map as the test left it, for drawing it without the window.
    std::vector<RoomSeat> last;
    QString readError;
    QVERIFY(LoadRoomSeats(WorkFile(RoomLastTestFileName), last, readError));
    QCOMPARE(last.size(), std::size_t{3});
    QVERIFY(last[1].Fill == VerdictFill(Verdict::Weak));
    QCOMPARE(last[2].Unit, 1003);
  }

  // Seats in rows in seat order; a dragged tile snaps to the grid and the layout is kept; a seat
  // left out of the table leaves it and a new one stands after the last row.
  void tilesAreDraggedIntoTheRoomAndKept() {
    QVERIFY(!test::MakeTestTable(test::TemplateBesideProgram(),
                                 {{1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15}, {6, 16}})
                 .empty());
    test::RunWindow({}, [&](TMainForm& w) {
      w.resize(900, 600);
      RoomMapView* view = ShowRoom(w);
      QTRY_VERIFY(view && view->isVisible());
      QVERIFY(!view->Layout().IsStored());
      // Automatic rows: seat order left to right.
      const RoomTile one = *TileOf(*view, 1), two = *TileOf(*view, 2);
      QCOMPARE(one.Y, two.Y);
      QVERIFY(one.X < two.X);

      // Seat 1 grabbed near its corner and dropped half a pitch below the last seat's place.
      const RoomTile last = *TileOf(*view, 6);
      const double pitch = view->Scene().Pitch();
      const QPoint grab(static_cast<int>(one.X + 4), static_cast<int>(one.Y + 4));
      const QPoint drop(static_cast<int>(last.X + 4 + pitch * 0.1),
                        static_cast<int>(last.Y + 4 + pitch * RoomTileAspect * 1.45));
      Drag(view, grab, drop);
      RoomLayout stored;
      QString error;
      QVERIFY(LoadRoomLayout(WorkFile(RoomLayoutFileName), stored, error));
      QCOMPARE(stored.Stored().size(), std::size_t{6});
      const RoomPosition lastPlace = stored.Stored().at(6);
      QCOMPARE(stored.Stored().at(1), (RoomPosition{lastPlace.X, lastPlace.Y + 1.5}));

      // Dropped onto another seat: refused, nothing changes.
      Drag(view, Centre(*TileOf(*view, 2)), Centre(*TileOf(*view, 3)));
      RoomLayout after;
      QVERIFY(LoadRoomLayout(WorkFile(RoomLayoutFileName), after, error));
      QCOMPARE(after.Stored(), stored.Stored());
      Shot(w, "room-dragged.png");
      w.close();
    });
    // Seat 6 leaves the table, seat 9 joins it.
    {
      TestTable table;
      QVERIFY(table.Open(qPrintable(WorkFile("DelegateUnitContactTest2.DB")), true));
      QVERIFY(table.Locate(TestTable::SeatNumber, 6));
      QVERIFY(table.Delete());
      table.Insert();
      table.SetInteger(TestTable::SeatNumber, 9);
      table.SetInteger(TestTable::DelegateUnitID, 19);
      QVERIFY(table.Post());
    }
    test::RunWindow({}, [&](TMainForm& w) {
      RoomMapView* view = ShowRoom(w);
      QVERIFY(view);
      QVERIFY(!view->Layout().Stored().contains(6));
      QVERIFY(view->Layout().Stored().contains(1));
      const RoomTile* nine = TileOf(*view, 9);
      QVERIFY(nine);
      for (const RoomTile& t : view->Scene().Tiles())
        if (t.Seat != 9) QVERIFY2(t.Y < nine->Y, "the new seat stands after the last row");
      w.close();
    });
    RoomLayout kept;
    QString error;
    QVERIFY(LoadRoomLayout(WorkFile(RoomLayoutFileName), kept, error));
    QVERIFY(!kept.Stored().contains(6));
  }

  // 299 seats at 1280 x 800 fit the page without scrolling and stay readable; a plan with a bad
  // line is named and changes nothing.
  void aFullRoomFitsAndABadPlanChangesNothing() {
    std::vector<std::pair<int, int>> seats;
    for (int s = 1; s <= 299; ++s) seats.push_back({s, 1000 + s});
    QVERIFY(!test::MakeTestTable(test::TemplateBesideProgram(), seats).empty());
    const QString plan = qEnvironmentVariable("XDG_DATA_HOME") + "/plan.csv";
    {
      QFile f(plan);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("seat,x,y\n1,0,0\n2,1,0\n3,x,0\n");
    }
    SetChoiceScript([&](const ChoiceRequest& r) {
      return DialogChoice{r.Source == DialogSource::OpenFileDialog, plan};
    });
    test::RunWindow({}, [&](TMainForm& w) {
      w.resize(1280, 800);
      RoomMapView* view = ShowRoom(w);
      QTRY_VERIFY(view && view->isVisible());
      QCOMPARE(view->Scene().Tiles().size(), std::size_t{299});
      for (const RoomTile& t : view->Scene().Tiles())
        QVERIFY(t.X >= 0 && t.Y >= 0 && t.X + t.Width <= view->width() &&
                t.Y + t.Height <= view->height());
      QVERIFY(view->Scene().UnitFontSize() > 0);  // seat and unit are both written
      Shot(w, "room-299-seats.png");

      view->ImportPlanClick();
      QVERIFY(!dialogs.empty());
      QCOMPARE(dialogs.back().Text, plan + ": line 4: x \"x\" is not a number from 0 to 999");
      QCOMPARE(dialogs.back().Kind, int(MessageStop));
      QVERIFY(!view->Layout().IsStored());
      QVERIFY(!QFile::exists(WorkFile(RoomLayoutFileName)));
      w.close();
    });
    SetChoiceScript({});
  }
};

}  // namespace vl

int main(int argc, char** argv) {
  return vl::test::InSandbox(argc, argv, [&] {
    vl::RoomPageTest test;
    return QTest::qExec(&test, argc, argv);
  });
}

#include "RoomPageTest.moc"
