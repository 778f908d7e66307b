// The details window in both modes: what each shows and hides, where the controls sit, what a
// refresh fills and what it leaves alone, the arrows, showing and closing.
//   VL_SHOTS_DIR=DIR also writes a picture of each mode there.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <vector>

#include "DetailsForm.h"
#include "PlotView.h"

using namespace vl;

namespace {

// These are the object-name prefixes of the seven level groups, in the order of
// DetailsTexts::Levels and the form's LevelEdits. A field's name is prefix + kind + "LevelEdit",
// for example "CUDataMaxLevelEdit".
const QStringList kGroupNames = {"CUAudioOne", "CUAudioTwo", "CUAudioThree", "CUData",
                                 "DUAudio",    "DUData",     "DUBattery"};
// These are the three columns of each level group, at indexes 0, 1 and 2.
const QStringList kLevelKinds = {"Min", "Max", "Mean"};

// The main window's side: texts the tests change between refreshes.
class FakeSource : public DetailsSource {
 public:
  // These rows are what the Delegate Unit mode reads, indexed by DetailsRowIndex.
  std::vector<DetailsTexts> Rows;
  // These are the texts the Central Unit mode reads.
  DetailsTexts Cu;
  int RowCount() const override { return static_cast<int>(Rows.size()); }
  DetailsTexts CentralUnit() const override { return Cu; }
  // at() throws std::out_of_range for a row past RowCount, so a form that asks for one fails the
  // test instead of reading stray memory.
  DetailsTexts Unit(int row) const override { return Rows.at(static_cast<std::size_t>(row)); }
  // Finds a row by comparing its Seat text with the decimal seat number. An unknown seat, such as
  // 999, gives -1.
  int RowOfSeat(std::int32_t seat) const override {
    for (std::size_t r = 0; r < Rows.size(); ++r)
      if (Rows[r].Seat == QString::number(seat)) return static_cast<int>(r);
    return -1;
  }
};

// Every text of a row differs from every other text of every other row.
DetailsTexts RowTexts(int seat) {
  // Each level text is seat:group followed by the kind; seat 101, group 4, Max gives "101:4Max".
  DetailsTexts t;
  for (int g = 0; g < 7; ++g)
    for (int i = 0; i < 3; ++i)
      t.Levels[g][i] = QStringLiteral("%1:%2%3").arg(seat).arg(g).arg(kLevelKinds[i]);
  t.Seat = QString::number(seat);
  // The Id is seat × 1111 as eight zero-padded digits; seat 101 gives 112211, shown as "00112211".
  t.Id = QStringLiteral("%1").arg(seat * 1111, 8, 10, QLatin1Char('0'));
  t.Status = QStringLiteral("On-line");
  t.Contact = QString::number(seat * 10);
  t.NoContact = QString::number(seat + 1);
  // A plot of each kind that no other row has.
  t.LevelsPlot.Title = "levels " + std::to_string(seat);
  t.LevelsPlot.X = PassAxis(3, 8);
  t.LevelsPlot.Y = ValueAxis(0, 1000, 6);
  // The missing middle value leaves a gap in the line, and the line's values differ from row to
  // row.
  t.LevelsPlot.Lines = {{"CU A1", {seat * 2.0, std::nullopt, seat * 3.0}}};
  t.BatteryPlot = t.LevelsPlot;
  t.BatteryPlot.Title = "battery " + std::to_string(seat);
  t.NoisePlot.Title = "noise " + std::to_string(seat);
  t.NoisePlot.Bars = {{seat * 1.0, seat * 2.0, seat * 1.5}};
  return t;
}

// Row r has seat 100 + r, so seat "102" is row 2 and "999" matches no row.
std::vector<DetailsTexts> Rows(int count) {
  std::vector<DetailsTexts> rows;
  for (int r = 0; r < count; ++r) rows.push_back(RowTexts(100 + r));
  return rows;
}

// What a fresh window shows.
DetailsTexts Initial() {
  // Every text is empty except Seat and Id, which are "0".
  DetailsTexts t;
  t.Seat = t.Id = QStringLiteral("0");
  return t;
}

// The order is seat, ID, the 21 level fields group by group, then the three Other fields, 26 names
// in all.
QStringList FieldNames() {
  QStringList names = {"SeatNumberEdit", "SeatIDEdit"};
  for (const QString& group : kGroupNames)
    for (const QString& kind : kLevelKinds) names << group + kind + "LevelEdit";
  return names << "DUStatusEdit"
               << "DUContactEdit"
               << "DUNoContactEdit";
}

// In the order of FieldNames.
QStringList AsFields(const DetailsTexts& t) {
  // This follows the order of FieldNames, so a field-by-field comparison lines up.
  QStringList fields = {t.Seat, t.Id};
  for (const auto& group : t.Levels)
    for (const QString& text : group) fields << text;
  return fields << t.Status << t.Contact << t.NoContact;
}

QStringList Shown(const TShowDetailsForm& form) {
  QStringList fields;
  for (const QString& name : FieldNames()) {
    const auto* edit = form.findChild<QLineEdit*>(name);
    // A missing field shows up as a marker text naming it, so the comparison fails and shows which
    // name is missing.
    fields << (edit ? edit->text() : QStringLiteral("<no field %1>").arg(name));
  }
  return fields;
}

// What the Central Unit window shows after a refresh from `cu`: its groups and ID, else as new.
DetailsTexts AfterCentralUnitRefresh(const DetailsTexts& cu) {
  // Only the four CU groups (0 to 3) and the ID come from the central unit; the rest stays as in a
  // fresh window.
  DetailsTexts t = Initial();
  for (int g = 0; g < 4; ++g) t.Levels[g] = cu.Levels[g];
  t.Id = cu.Id;
  return t;
}

// Texts as the main window makes them, for the pictures.
DetailsTexts Realistic(bool centralUnit) {
  DetailsTexts t;
  // "- - - -" stands for a level that has no reading.
  const char* levels[7][3] = {{"0.176", "0.332", "0.254"},   {"0.195", "0.352", "0.273"},
                              {"- - - -", "0.313", "0.234"}, {"0.156", "0.293", "0.215"},
                              {"1.406", "2.500", "1.953"},   {"1.563", "2.676", "2.012"},
                              {"4.102", "4.219", "4.160"}};
  for (int g = 0; g < 7; ++g)
    for (int i = 0; i < 3; ++i) t.Levels[g][i] = QLatin1String(levels[g][i]);
  t.Seat = QStringLiteral("127");
  t.Id = centralUnit ? QStringLiteral("00104233") : QStringLiteral("00345678");
  t.Status = QStringLiteral("On-line");
  t.Contact = QStringLiteral("148");
  t.NoContact = QStringLiteral("3");
  t.Verdict = QStringLiteral("Weak");
  t.Reasons = QStringLiteral("CU audio 3: 20 uV, margin 10.9 dB\nbattery 4.395 V");
  t.VerdictBack = QColor(0xff, 0xb3, 0x00);
  t.VerdictText = Qt::black;
  t.NoiseFloor = {QStringLiteral("6uV"), QStringLiteral("5uV"), QStringLiteral("5uV"),
                  QStringLiteral("3uV")};
  ResultRow row;
  // Pass 4 is left out to give the plots a gap, and the last value, 150 - pass, changes from one
  // pass to the next.
  for (std::int32_t pass = 1; pass <= 6; ++pass)
    if (pass != 4)
      row.Passes.push_back({pass, {{60, 62, 61, 64, 66, 70, std::uint8_t(150 - pass)}}});
  t.LevelsPlot = UnitLevelPlot(row, 6, false, true, true);
  t.BatteryPlot = UnitBatteryPlot(row, 6, true);
  t.NoisePlot = CuNoisePlot({{{180, 176, 178}, {182, 178, 180}, {181, 177, 179}, {184, 180, 182}}},
                            {6, 5, 5, 3}, false, true);
  return t;
}

// Returns false if the window is not exposed within QTest's timeout.
bool ShowAndWait(QWidget* w) {
  w->show();
  return QTest::qWaitForWindowExposed(w);
}

}  // namespace

class DetailsFormTest : public QObject {
  Q_OBJECT

 private:
  // All tests share one source; init resets it before each test function, so a test's changes to
  // it do not carry over.
  FakeSource source_;

 private slots:
  void initTestCase() {
    // The program's window font.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    QApplication::setFont(font);
  }

  void init() {
    // Gives three rows with seats 100 to 102, and central-unit texts that differ from every row's.
    source_.Rows = Rows(3);
    source_.Cu = RowTexts(7);
  }

  void eachModeHasItsTitleControlsAndHeight_data() {
    QTest::addColumn<bool>("centralUnit");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("height");
    // The Central Unit window ends below the noise floor group, 221 pixels down.
    QTest::newRow("Central Unit") << true << "Central Unit" << 221;
    // The Delegate Unit window ends below the verdict group, 355 pixels down.
    QTest::newRow("Delegate Unit") << false << "Delegate Unit" << 355;
  }
  void eachModeHasItsTitleControlsAndHeight() {
    QFETCH(bool, centralUnit);
    QFETCH(QString, title);
    QFETCH(int, height);
    TShowDetailsForm form(source_, centralUnit);
    QCOMPARE(form.ShowCentralUnit(), centralUnit);
    QCOMPARE(form.ShowWhatLabel->text(), title);
    // A new window has no row chosen.
    QCOMPARE(form.DetailsRowIndex, -1);
    QVERIFY(form.isWindow());
    QCOMPARE(form.parentWidget(), nullptr);
    QCOMPARE(form.windowTitle(), title);
    QCOMPARE(form.windowType(), Qt::Tool);
    QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // Down to the bottom of the mode's last group (the noise floor, the verdict) + 4; the unit's
    // groups only in its own mode.
    const QGroupBox* last = centralUnit ? form.NoiseFloorGroupBox : form.VerdictGroupBox;
    // QRect::bottom() is the last pixel row, so adding 1 gives the height down to the group's
    // lower edge, and the 4 is the margin below it.
    QCOMPARE(form.size(), QSize(TShowDetailsForm::kWindowWidth, last->geometry().bottom() + 1 + 4));
    QCOMPARE(form.height(), height);
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    for (const QGroupBox* box : form.GroupBoxes) {
      // In Central Unit mode only the top row of groups, at y 32, is visible; in Delegate Unit
      // mode every group is.
      QCOMPARE(box->isVisibleTo(&form), !centralUnit || box->y() == 32);
      QVERIFY(box->geometry().bottom() < form.height() || !box->isVisibleTo(&form));
    }
    QCOMPARE(form.NoiseFloorGroupBox->isVisibleTo(&form), centralUnit);
    QCOMPARE(form.VerdictGroupBox->isVisibleTo(&form), !centralUnit);

    QVERIFY(ShowAndWait(&form));
    // isVisible is true only once the window itself is shown, which is why these checks come after
    // ShowAndWait.
    for (QWidget* seat : std::initializer_list<QWidget*>{
             form.SeatNumberEditLabel, form.SeatNumberEdit, form.SeatNumberEditUpDown})
      QCOMPARE(seat->isVisible(), !centralUnit);
    QVERIFY(form.SeatIDEditLabel->isVisible());
    QVERIFY(form.SeatIDEdit->isVisible());
    QVERIFY(form.ShowWhatLabel->isVisible());
    // Centred on the screen, give or take the frame the window system adds.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Allows up to 6 pixels of Manhattan distance for the frame the window system adds.
    QVERIFY((form.frameGeometry().center() - screen.center()).manhattanLength() <= 6);
  }

  void theControlsSitWhereTheyWereDrawn() {
    TShowDetailsForm form(source_, false);
    // Maps a control into the form's coordinates whatever its parent, so nested controls compare
    // with the same numbers.
    auto place = [&form](const QWidget* w) { return QRect(w->mapTo(&form, QPoint()), w->size()); };

    QCOMPARE(form.ShowWhatLabel->pos(), QPoint(4, 4));
    QVERIFY(form.ShowWhatLabel->font().bold());
    QCOMPARE(form.ShowWhatLabel->font().pixelSize(), 16);
    struct Label {
      QLabel* Control;
      QString Text;
      QPoint Pos;
    };
    for (const Label& l : {Label{form.SeatNumberEditLabel, "Seat:", {157, 8}},
                           Label{form.SeatIDEditLabel, "ID:", {259, 8}}}) {
      QCOMPARE(l.Control->text(), l.Text);
      QCOMPARE(place(l.Control).topLeft(), l.Pos);
      QVERIFY(l.Control->font().bold());
      QCOMPARE(l.Control->font().pixelSize(), 11);
    }
    QCOMPARE(place(form.SeatNumberEdit), QRect(189, 4, 40, 21));
    QCOMPARE(place(form.SeatNumberEditUpDown), QRect(230, 4, 16, 21));
    QCOMPARE(place(form.SeatIDEdit), QRect(278, 4, 66, 21));
    QCOMPARE(form.SeatIDEdit->toolTip(), QStringLiteral("Unit ID number"));
    QCOMPARE(form.SeatNumberEditUpDown->objectName(), QStringLiteral("SeatNumberEditUpDown"));
    // The arrows fill the control, one above the other.
    const TUpDown* arrows = form.SeatNumberEditUpDown;
    QCOMPARE(arrows->UpButton->arrowType(), Qt::UpArrow);
    QCOMPARE(arrows->DownButton->arrowType(), Qt::DownArrow);
    // The two arrows together cover the whole 16 × 21 control and do not overlap.
    QCOMPARE(arrows->UpButton->geometry().united(arrows->DownButton->geometry()),
             QRect(0, 0, 16, 21));
    QVERIFY(!arrows->UpButton->geometry().intersects(arrows->DownButton->geometry()));

    const QStringList captions = {" CU Audio 1 ", " CU Audio 2 ", " CU Audio 3 ", " CU Data ",
                                  " DU Audio ",   " DU Data ",    " DU Battery ", " Other "};
    const QStringList levelLabels = {"Minimum:", "Maximum:", "Mean:"};
    const QStringList levelHints = {"Peak minimum value", "Peak maximum value", "Mean value"};
    const QStringList otherFields = {"DUStatusEdit", "DUContactEdit", "DUNoContactEdit"};
    const QStringList otherLabels = {"Status:", "Contact:", "No contact:"};
    const QStringList otherHints = {"Current test status", "Number of succesful tests",
                                    "Number of failed tests"};
    const QList<QLineEdit*> otherMembers = {form.DUStatusEdit, form.DUContactEdit,
                                            form.DUNoContactEdit};
    for (int g = 0; g < 8; ++g) {
      const QGroupBox* box = form.GroupBoxes[g];
      QCOMPARE(box->title(), captions[g]);
      // Groups sit four to a row: x is 88 × (g % 4), and each is 86 wide, leaving a 2-pixel gap. y
      // is 32 for the top row and 165 for the bottom row; group 5 (" DU Data ") sits at (88, 165).
      QCOMPARE(box->geometry(), QRect(88 * (g % 4), g < 4 ? 32 : 165, 86, 130));
      for (int i = 0; i < 3; ++i) {
        const bool level = g < 7;
        // Group 7 (" Other ") holds the three status fields instead of levels.
        const QString name = level ? kGroupNames[g] + kLevelKinds[i] + "LevelEdit" : otherFields[i];
        auto* field = box->findChild<QLineEdit*>(name);
        QVERIFY2(field, qPrintable(name));
        QCOMPARE(field, level ? form.LevelEdits[g][i] : otherMembers[i]);
        // Fields are 36 pixels apart inside their group, at y 28, 64 and 100.
        QCOMPARE(field->geometry(), QRect(8, 28 + 36 * i, 70, 21));
        QCOMPARE(field->toolTip(), level ? levelHints[i] : otherHints[i]);
        // The label above its field.
        const QString labelText = level ? levelLabels[i] : otherLabels[i];
        const QList<QLabel*> labels = box->findChildren<QLabel*>();
        const auto label = std::find_if(labels.begin(), labels.end(),
                                        [&](QLabel* l) { return l->text() == labelText; });
        QVERIFY2(label != labels.end(), qPrintable(labelText));
        // Labels sit 14 pixels lower than the group's top, 14 higher than their fields, at y 14,
        // 50 and 86.
        QCOMPARE((*label)->pos(), QPoint(8, 14 + 36 * i));
        QVERIFY((*label)->geometry().bottom() < field->y());
      }
    }

    // The value fields are read-only and out of the tab chain; the seat box takes typing.
    for (const QString& name : FieldNames()) {
      const auto* field = form.findChild<QLineEdit*>(name);
      const bool seat = field == form.SeatNumberEdit;
      QCOMPARE(field->isReadOnly(), !seat);
      // ClickFocus keeps the read-only fields out of the Tab order while still letting a click
      // focus one.
      QCOMPARE(field->focusPolicy(), seat ? Qt::StrongFocus : Qt::ClickFocus);
      if (!seat)
        QCOMPARE(field->palette().color(QPalette::Base), form.palette().color(QPalette::Button));
    }
  }

  // A typed seat shows its row and names it in the title; an unknown one, or one left without
  // Enter, gives the shown seat back; the arrow keys step as the arrows do; results arriving
  // while a seat is typed leave the typing alone.
  void theSeatBoxTakesASeatAndTheArrowKeys() {
    TShowDetailsForm form(source_, false);
    form.DetailsRowIndex = 0;
    QVERIFY(ShowAndWait(&form));
    form.activateWindow();
    // Key clicks reach the seat box only when its window is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QLineEdit* seat = form.SeatNumberEdit;
    seat->setFocus();
    const auto type = [&](const QString& keys) {
      // Selecting everything first makes each typed text replace the previous one.
      seat->selectAll();
      QTest::keyClicks(seat, keys);
    };
    type("102");
    // A refresh while a seat is being typed must not overwrite the typing.
    form.Refresh();  // a result arrives
    QCOMPARE(seat->text(), QStringLiteral("102"));
    QTest::keyClick(seat, Qt::Key_Return);
    // Seat 102 is row 2.
    QCOMPARE(form.DetailsRowIndex, 2);
    QCOMPARE(Shown(form), AsFields(source_.Rows[2]));
    QCOMPARE(form.windowTitle(), QStringLiteral("Seat 102"));

    type("999");
    QTest::keyClick(seat, Qt::Key_Return);
    // RowOfSeat gives -1 for 999, so the row stays and the box shows the current seat again.
    QCOMPARE(form.DetailsRowIndex, 2);
    QCOMPARE(seat->text(), QStringLiteral("102"));
    type("x");
    // The box takes only digits, so "x" changes nothing.
    QCOMPARE(seat->text(), QStringLiteral("102"));  // only digits

    const struct {
      Qt::Key Key;
      int Row;
    } steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 0}, {Qt::Key_Down, 0}, {Qt::Key_Up, 1}};
    for (const auto& step : steps) {
      QTest::keyClick(seat, step.Key);
      QCOMPARE(form.DetailsRowIndex, step.Row);
      QCOMPARE(seat->text(), source_.Rows[step.Row].Seat);
    }

    type("100");
    form.SeatIDEdit->setFocus();  // the focus leaves without Enter
    // Leaving the box without Enter drops the typed "100" and shows row 1's seat, "101", again.
    QCOMPARE(form.DetailsRowIndex, 1);
    QCOMPARE(seat->text(), QStringLiteral("101"));
  }

  void aRefreshInCentralUnitModeFillsOnlyTheCentralUnit() {
    TShowDetailsForm form(source_, true);
    // Before any refresh the window shows the fresh texts.
    QCOMPARE(Shown(form), AsFields(Initial()));
    // In Central Unit mode a refresh ignores DetailsRowIndex.
    form.DetailsRowIndex = 1;  // a unit row means nothing here
    form.Refresh();
    QCOMPARE(Shown(form), AsFields(AfterCentralUnitRefresh(source_.Cu)));
    // Live: the next refresh shows the next sampling.
    source_.Cu = RowTexts(8);
    // Changes the ID too, so the second refresh is seen to replace it.
    source_.Cu.Id = QStringLiteral("00000000");
    form.Refresh();
    QCOMPARE(Shown(form), AsFields(AfterCentralUnitRefresh(source_.Cu)));
  }

  void aRefreshInDelegateUnitModeShowsTheRowAtTheIndex() {
    TShowDetailsForm form(source_, false);
    for (int row : {1, 2, 0}) {
      form.DetailsRowIndex = row;
      form.Refresh();
      QCOMPARE(Shown(form), AsFields(source_.Rows[row]));
    }
    // A missed contact: the row's new texts at the next refresh.
    source_.Rows[0].Status = QStringLiteral("Off-line");
    source_.Rows[0].NoContact = QStringLiteral("5");
    form.Refresh();
    QCOMPARE(Shown(form), AsFields(source_.Rows[0]));
  }

  void theVerdictAndTheNoiseFloorShowInTheirMode() {
    source_.Rows = {Realistic(false), RowTexts(2)};
    source_.Cu = Realistic(true);
    TShowDetailsForm unit(source_, false);
    unit.DetailsRowIndex = 0;
    unit.Refresh();
    QCOMPARE(unit.VerdictEdit->text(), QStringLiteral("Weak"));
    QCOMPARE(unit.VerdictEdit->palette().color(QPalette::Base), QColor(0xff, 0xb3, 0x00));
    // The newline in Reasons becomes "; " in the one-line field, while the tooltip keeps the full
    // text.
    QCOMPARE(unit.ReasonsEdit->text(),
             QStringLiteral("CU audio 3: 20 uV, margin 10.9 dB; battery 4.395 V"));
    QCOMPARE(unit.ReasonsEdit->toolTip(), source_.Rows[0].Reasons);
    // A row without a verdict (before a test) clears the field and its colour.
    unit.DetailsRowIndex = 1;
    unit.Refresh();
    QCOMPARE(unit.VerdictEdit->text(), QString());
    // With no verdict, the background goes back to the Button colour that read-only fields use.
    QCOMPARE(unit.VerdictEdit->palette().color(QPalette::Base),
             unit.palette().color(QPalette::Button));
    QCOMPARE(unit.ReasonsEdit->text(), QString());

    TShowDetailsForm cu(source_, true);
    cu.Refresh();
    QStringList noise;
    for (const QLineEdit* edit : cu.NoiseFloorEdits) noise << edit->text();
    // The noise floor edits are filled in channel order, one per channel.
    QCOMPARE(noise, (QStringList{"6uV", "5uV", "5uV", "3uV"}));
  }

  void thePlotsLieRightOfTheControlsAndFollowTheRow() {
    TShowDetailsForm unit(source_, false);
    TShowDetailsForm cu(source_, true);
    for (TShowDetailsForm* form : {&unit, &cu}) {
      const bool central = form->ShowCentralUnit();
      QCOMPARE(form->LevelsPlotView->isVisibleTo(form), !central);
      QCOMPARE(form->BatteryPlotView->isVisibleTo(form), !central);
      QCOMPARE(form->NoisePlotView->isVisibleTo(form), central);
      for (const TPlotView* plot :
           {form->LevelsPlotView, form->BatteryPlotView, form->NoisePlotView}) {
        if (!plot->isVisibleTo(form)) continue;
        QVERIFY(form->rect().contains(plot->geometry()));
        // The plots lie to the right of the controls' area, whose width is kClientWidth.
        QVERIFY(plot->x() > TShowDetailsForm::kClientWidth);
        QVERIFY(plot->y() >= 32);
        QVERIFY(plot->width() >= 300 && plot->height() >= 80);
      }
    }
    QVERIFY(unit.LevelsPlotView->geometry().bottom() < unit.BatteryPlotView->y());
    QVERIFY(unit.LevelsPlotView->height() >= 200);

    // Each refresh shows the row's plots, drawn anew: another row, then the row's next result.
    const auto picture = [](TPlotView* view) { return view->grab().toImage(); };
    unit.DetailsRowIndex = 0;
    unit.Refresh();
    QCOMPARE(unit.LevelsPlotView->Shown(), source_.Rows[0].LevelsPlot);
    QCOMPARE(unit.BatteryPlotView->Shown(), source_.Rows[0].BatteryPlot);
    const QImage first = picture(unit.LevelsPlotView);
    unit.DetailsRowIndex = 1;
    unit.Refresh();
    QCOMPARE(unit.LevelsPlotView->Shown(), source_.Rows[1].LevelsPlot);
    QCOMPARE(unit.BatteryPlotView->Shown(), source_.Rows[1].BatteryPlot);
    const QImage second = picture(unit.LevelsPlotView);
    QVERIFY(second != first);
    // Row 1 gets one new value while the index stays the same; the refresh must repaint with it.
    source_.Rows[1].LevelsPlot.Lines[0].Values[1] = 500.0;
    unit.Refresh();
    QCOMPARE(unit.LevelsPlotView->Shown(), source_.Rows[1].LevelsPlot);
    QVERIFY(picture(unit.LevelsPlotView) != second);
    // The CU's plot stays with the Central Unit window.
    QCOMPARE(unit.NoisePlotView->Shown(), Plot{});
    cu.Refresh();
    QCOMPARE(cu.NoisePlotView->Shown(), source_.Cu.NoisePlot);
    QCOMPARE(cu.LevelsPlotView->Shown(), Plot{});
  }

  void withoutARowNothingChanges_data() {
    QTest::addColumn<int>("rowsAfter");
    QTest::addColumn<int>("index");
    // These cases keep three rows but use an index outside them.
    QTest::newRow("index -1") << 3 << -1;
    QTest::newRow("index at the row count") << 3 << 3;
    QTest::newRow("index far past the rows") << 3 << 50;
    // These cases shrink the row list under an index that was valid before.
    QTest::newRow("list shrank below the index") << 2 << 2;
    QTest::newRow("list emptied") << 0 << 0;
  }
  void withoutARowNothingChanges() {
    QFETCH(int, rowsAfter);
    QFETCH(int, index);
    TShowDetailsForm form(source_, false);
    form.DetailsRowIndex = index;
    form.Refresh();
    // Only the indexes outside the first three rows can be checked against a fresh window here; 2
    // and 0 still name rows at this point.
    if (index < 0 || index >= 3) QCOMPARE(Shown(form), AsFields(Initial()));

    form.DetailsRowIndex = 0;
    form.Refresh();
    const QStringList before = Shown(form);
    QCOMPARE(before, AsFields(source_.Rows[0]));
    source_.Rows = Rows(rowsAfter);
    for (DetailsTexts& row : source_.Rows) row.Status = QStringLiteral("changed");
    form.DetailsRowIndex = index;
    form.Refresh();
    // Once the index names no row, the texts shown before stay, and the changed Status never
    // appears.
    QCOMPARE(Shown(form), before);
  }

  void theArrowsStepOneRowWithoutWrapping_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("expected");
    QTest::newRow("up in the middle") << 3 << 1 << true << 2;
    QTest::newRow("down in the middle") << 3 << 1 << false << 0;
    QTest::newRow("up on the last row") << 3 << 2 << true << 2;
    QTest::newRow("down on the first row") << 3 << 0 << false << 0;
    QTest::newRow("up on the only row") << 1 << 0 << true << 0;
    // With no row chosen, Up goes to row 0, while Down stays at -1; on an empty list nothing
    // changes.
    QTest::newRow("up from no row") << 3 << -1 << true << 0;
    QTest::newRow("down from no row") << 3 << -1 << false << -1;
    QTest::newRow("up on an empty list") << 0 << -1 << true << -1;
  }
  void theArrowsStepOneRowWithoutWrapping() {
    QFETCH(int, rows);
    QFETCH(int, start);
    QFETCH(bool, up);
    QFETCH(int, expected);
    source_.Rows = Rows(rows);
    TShowDetailsForm form(source_, false);
    form.DetailsRowIndex = start;
    QVERIFY(ShowAndWait(&form));
    const QStringList before = Shown(form);
    // Every row changes behind the window: only a refresh brings the new texts in.
    for (DetailsTexts& row : source_.Rows) row.Contact += QStringLiteral("1");

    QToolButton* arrow =
        up ? form.SeatNumberEditUpDown->UpButton : form.SeatNumberEditUpDown->DownButton;
    QTest::mouseClick(arrow, Qt::LeftButton);
    QCOMPARE(form.DetailsRowIndex, expected);
    // When the index stays at -1, the shown texts do not change.
    QCOMPARE(Shown(form), expected < 0 ? before : AsFields(source_.Rows[expected]));
  }

  void showingRefreshesAndClosingOnlyHides_data() {
    QTest::addColumn<bool>("centralUnit");
    QTest::newRow("Central Unit") << true;
    QTest::newRow("Delegate Unit") << false;
  }
  void showingRefreshesAndClosingOnlyHides() {
    QFETCH(bool, centralUnit);
    // QPointer turns null if the form is deleted, which shows whether closing destroyed it.
    QPointer<TShowDetailsForm> form = new TShowDetailsForm(source_, centralUnit);
    auto expected = [&] {
      // Reads DetailsRowIndex and the source each time it is called, so each check uses the values
      // current at that moment.
      return AsFields(centralUnit ? AfterCentralUnitRefresh(source_.Cu)
                                  : source_.Rows[form->DetailsRowIndex]);
    };
    form->DetailsRowIndex = 1;
    QVERIFY(ShowAndWait(form));
    QCOMPARE(Shown(*form), expected());

    QVERIFY(form->close());
    // Delivers any pending deferred deletion, so a deleteLater triggered by close would already
    // have taken effect.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(form);
    QVERIFY(form->isHidden());

    form->DetailsRowIndex = 2;
    // The central-unit texts change too, so showing the window again must refresh in both modes.
    source_.Cu = RowTexts(9);
    QVERIFY(ShowAndWait(form));
    QCOMPARE(Shown(*form), expected());
  }

  void picturesOfBothModes() {
    const QString dir = qEnvironmentVariable("VL_SHOTS_DIR");
    if (dir.isEmpty()) QSKIP("VL_SHOTS_DIR names no folder for the pictures");
    QVERIFY(QDir().mkpath(dir));
    for (const bool centralUnit : {true, false}) {
      source_.Rows = {Realistic(false)};
      source_.Cu = Realistic(true);
      TShowDetailsForm form(source_, centralUnit);
      form.DetailsRowIndex = 0;
      QVERIFY(ShowAndWait(&form));
      const QPixmap picture = form.grab();
      // grab renders at the screen's device pixel ratio; the device-independent size must still
      // equal the window's size.
      QCOMPARE(picture.deviceIndependentSize().toSize(), form.size());
      const QString path = QDir(dir).filePath(centralUnit ? QStringLiteral("details-cu.png")
                                                          : QStringLiteral("details-du.png"));
      QVERIFY2(picture.save(path), qPrintable(path));
      qInfo("wrote %s", qPrintable(path));
    }
  }
};

// QTEST_MAIN creates the application object that widgets need and runs every private slot as a
// test.
QTEST_MAIN(DetailsFormTest)
#include "DetailsFormTest.moc"
