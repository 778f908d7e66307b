// The main window's "Room" page on the offscreen platform: the seats in rows, dragged into the
// room's shape and kept, a venue plan with a bad line and one that places only some seats, and
// the colours a test leaves behind. The test functions share one process, each in an emptied
// sandbox.
#include <QDateTime>
#include <QFile>
#include <QHelpEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolTip>
#include <QtTest>

#include "CuContact.h"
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
  return WorkFolderIn(AppDataFolder()) + "/" + name;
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

// The room uses the page: every tile inside it, the tiles as large as the page's width or height
// allows (the room reaches across most of one of them), each with its seat and unit written.
void FillsThePage(RoomMapView& view) {
  const RoomScene& scene = view.Scene();
  QVERIFY(scene.FitsIn(view.width(), view.height()));
  double right = 0, bottom = 0, left = view.width(), top = view.height();
  for (const RoomTile& t : scene.Tiles()) {
    left = std::min(left, t.X);
    top = std::min(top, t.Y);
    right = std::max(right, t.X + t.Width);
    bottom = std::max(bottom, t.Y + t.Height);
  }
  QVERIFY2((right - left) > 0.85 * view.width() || (bottom - top) > 0.85 * view.height(),
           qPrintable(QString("tiles over %1 x %2 of %3 x %4")
                          .arg(right - left)
                          .arg(bottom - top)
                          .arg(view.width())
                          .arg(view.height())));
  QVERIFY(scene.UnitFontSize() > 0);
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
  void init() {
    test::ClearSandbox();
    dialogs.clear();
    SetChoiceScript({});
  }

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
      auto* pages = w.findChild<QTabWidget*>();
      const auto onRoom = [&] { return pages->tabText(pages->currentIndex()) == "Room"; };
      QTRY_VERIFY(view->isVisible());
      for (std::int32_t seat : {1, 2, 3}) QCOMPARE(FillOf(*view, seat), ColourOf(RoomUntestedFill));

      w.findChild<QLineEdit*>("TestTimeEdit")->setText("0:05");
      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      // The page stays where the operator put it, through the test and after it.
      QVERIFY(onRoom());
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
      QVERIFY(onRoom());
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
          QToolTip::text().startsWith("Seat 2, unit 1002\nWeak: CU audio 1: 20uV, margin 14.0 dB"),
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
    RoomOfTest last;
    QString readError;
    QVERIFY(LoadRoomOfTest(WorkFile(RoomLastTestFileName), last, readError));
    QCOMPARE(last.Seats.size(), std::size_t{3});
    QVERIFY(last.Seats[1].Fill == VerdictFill(Verdict::Weak));
    QCOMPARE(last.Seats[2].Unit, 1003);
    QCOMPARE(last.CuSerial, SerialText(site.SerialNumber));
    QCOMPARE(last.Verdicts, std::string("Pass 1, Weak 1, Fail 1"));
    QVERIFY(std::abs(QDateTime::currentMSecsSinceEpoch() - last.EndedAt) < 120000);
  }

  // Seats in rows in seat order; a dragged tile snaps to the grid and the layout is kept; a seat
  // left out of the table leaves it and a new one stands after the last row.
  void tilesAreDraggedIntoTheRoomAndKept() {
    QVERIFY(!test::MakeTestTable(test::TemplateBesideProgram(),
                                 {{1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15}, {6, 16}})
                 .empty());
    test::RunWindow({}, [&](TMainForm& w) {
      w.resize(900, 800);
      RoomMapView* view = ShowRoom(w);
      QTRY_VERIFY(view && view->isVisible());
      QVERIFY(!view->Layout().IsStored());
      // Automatic rows: seat order left to right.
      const RoomTile one = *TileOf(*view, 1), two = *TileOf(*view, 2);
      QCOMPARE(one.Y, two.Y);
      QVERIFY(one.X < two.X);

      // Seat 1 grabbed near its corner and dropped half a pitch below the last seat's place: it
      // lands where the dashed frame showed it, and no other tile moves.
      const RoomTile last = *TileOf(*view, 6);
      const double pitch = view->Scene().Pitch();
      const std::vector<RoomTile> before = view->Scene().Tiles();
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
      const RoomTile dropped = *TileOf(*view, 1);
      QCOMPARE(dropped.X, last.X);
      QCOMPARE(dropped.Y, last.Y + 1.5 * pitch * RoomTileAspect);
      for (const RoomTile& t : before)
        if (t.Seat != 1)
          QCOMPARE(std::pair(TileOf(*view, t.Seat)->X, TileOf(*view, t.Seat)->Y),
                   std::pair(t.X, t.Y));

      // Dropped onto another seat: refused, nothing changes.
      Drag(view, Centre(*TileOf(*view, 2)), Centre(*TileOf(*view, 3)));
      RoomLayout after;
      QVERIFY(LoadRoomLayout(WorkFile(RoomLayoutFileName), after, error));
      QCOMPARE(after.Stored(), stored.Stored());
      // Dropped below the page: the room no longer fits and is fitted to the page anew.
      Drag(view, Centre(*TileOf(*view, 2)),
           QPoint(Centre(*TileOf(*view, 2)).x(), view->height() + static_cast<int>(3 * pitch)));
      QVERIFY(LoadRoomLayout(WorkFile(RoomLayoutFileName), after, error));
      QVERIFY(after.Stored().at(2).Y > stored.Stored().at(1).Y);
      QVERIFY(view->Scene().FitsIn(view->width(), view->height()));
      QVERIFY(view->Scene().Pitch() < pitch);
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

  // 299 seats at 1280 x 800 and at full HD fill the page and stay readable; a plan with a bad
  // line is named and changes nothing; a plan that places two seats leaves the others in rows
  // below them as wide as the page, not in a column as wide as the plan.
  void aFullRoomFitsAndABadPlanChangesNothing() {
    std::vector<std::pair<int, int>> seats;
    for (int s = 1; s <= 299; ++s) seats.push_back({s, 1000 + s});
    QVERIFY(!test::MakeTestTable(test::TemplateBesideProgram(), seats).empty());
    const QString bad = AppDataFolder() + "/Vantrel/bad.csv";
    const QString partial = AppDataFolder() + "/Vantrel/partial.csv";
    for (const auto& [file, text] : {std::pair{bad, "seat,x,y\n1,0,0\n2,1,0\n3,x,0\n"},
                                     {partial, "seat,x,y\n1,0,0\n2,1,0\n"}}) {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(text);
    }
    QString plan = bad;
    SetChoiceScript([&](const ChoiceRequest& r) {
      return DialogChoice{r.Source == DialogSource::OpenFileDialog, plan};
    });
    test::RunWindow({}, [&](TMainForm& w) {
      w.resize(1280, 800);
      RoomMapView* view = ShowRoom(w);
      QTRY_VERIFY(view && view->isVisible());
      QCOMPARE(view->Scene().Tiles().size(), std::size_t{299});
      FillsThePage(*view);
      Shot(w, "room-299-seats.png");

      view->ImportPlanClick();
      QVERIFY(!dialogs.empty());
      QCOMPARE(dialogs.back().Text, bad + ": line 4: x \"x\" is not a number from 0 to 999");
      QCOMPARE(dialogs.back().Kind, int(MessageStop));
      QVERIFY(!view->Layout().IsStored());
      QVERIFY(!QFile::exists(WorkFile(RoomLayoutFileName)));

      plan = partial;
      view->ImportPlanClick();
      QCOMPARE(view->Layout().Stored().size(), std::size_t{2});
      QCOMPARE(view->Scene().Tiles().size(), std::size_t{299});
      FillsThePage(*view);
      Shot(w, "room-partial-plan.png");
      w.resize(1920, 1080);
      QTRY_VERIFY(view->width() > 1800);
      FillsThePage(*view);
      Shot(w, "room-partial-plan-full-hd.png");
      w.close();
    });
  }

  // The rows of a list without a plan use the page's width at full HD, as they do for a few
  // seats: large tiles with both numbers, not a narrow column.
  void automaticRowsUseTheWholePage() {
    std::vector<std::pair<int, int>> seats;
    for (int s = 1; s <= 195; ++s) seats.push_back({s, 1000 + s});
    QVERIFY(!test::MakeTestTable(test::TemplateBesideProgram(), seats).empty());
    test::RunWindow({}, [&](TMainForm& w) {
      w.resize(1920, 1080);
      RoomMapView* view = ShowRoom(w);
      QTRY_VERIFY(view && view->isVisible());
      QTRY_VERIFY(view->width() > 1800);
      FillsThePage(*view);
      QVERIFY2(view->Scene().Pitch() > 90, qPrintable(QString::number(view->Scene().Pitch())));
      Shot(w, "room-195-seats-full-hd.png");
      w.close();
    });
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
