/*
 * Builds the details window by hand at fixed pixel positions. It has a top panel with the mode
 * caption, seat box, arrows and ID; eight group boxes taken from kGroups; a verdict box and a
 * noise-floor box; and three plot views to the right. SetShowCentralUnit chooses which of these
 * are visible and fixes the window's height to the last visible box. Refresh reads one
 * DetailsTexts from the DetailsSource, for the Central Unit or for the row at DetailsRowIndex, and
 * writes it into the fields. The arrow buttons, the arrow keys and Enter in the seat box move
 * DetailsRowIndex and refresh. shownSeat_ remembers the seat last shown, so a typed number that is
 * not confirmed can be put back.
 */
#include "DetailsForm.h"

#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <cstddef>
#include <initializer_list>

#include "PlotView.h"

namespace vl {

namespace {

// Where one group box goes: Name prefixes the object names of the box and its fields, Caption is
// the frame title, TopLeft is in window coordinates.
struct GroupPlace {
  const char* Name;
  const char* Caption;
  QPoint TopLeft;
};

// Groups are placed 88 px apart, so an 86 px box leaves a 2 px gap. The fourth column ends at 264
// + 86 = 350, which is kClientWidth.
constexpr QSize kGroupSize{86, 130};
// Entries 0..6 follow the order of DetailsTexts::Levels and share their indexes with GroupBoxes
// and LevelEdits; entry 7 is the status group. The first row sits at y 32, just under the 29 px
// top panel, and the second at 165 = 32 + 130 + 3.
constexpr std::array<GroupPlace, TShowDetailsForm::kLevelGroups + 1> kGroups{{
    {"CUAudioOne", " CU Audio 1 ", {0, 32}},
    {"CUAudioTwo", " CU Audio 2 ", {88, 32}},
    {"CUAudioThree", " CU Audio 3 ", {176, 32}},
    {"CUData", " CU Data ", {264, 32}},
    {"DUAudio", " DU Audio ", {0, 165}},
    {"DUData", " DU Data ", {88, 165}},
    {"DUBattery", " DU Battery ", {176, 165}},
    {"Other", " Other ", {264, 165}},
}};
// This is also the index of DUAudio, the first group of the lower row, whose top the verdict box's
// position starts from.
constexpr std::size_t kCuGroups = 4;  // the unit groups follow them

// One labelled field of a group.
struct FieldRow {
  QString Label;
  // The object name of the value field; its label is named Name + "Label".
  QString Name;
  QString Hint;
};

// `pixelSize` 0 keeps the window's size.
QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, QPoint at,
                 bool bold = false, int pixelSize = 0) {
  // The parent owns the label, as Qt parents own their children.
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  QFont f = label->font();
  f.setBold(bold);
  if (pixelSize > 0) f.setPixelSize(pixelSize);
  label->setFont(f);
  label->move(at);
  // Sized after the font is set, so bold or enlarged text fits. An empty text, as for
  // ShowWhatLabel, is sized again once SetShowCentralUnit gives it one.
  label->adjustSize();
  return label;
}

QLineEdit* AddValueField(QWidget* parent, const QString& name, const QRect& place,
                         const QString& hint = {}, const QString& text = {}) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setReadOnly(true);
  // Out of the tab chain; a click still selects to copy.
  edit->setFocusPolicy(Qt::ClickFocus);
  edit->setGeometry(place);
  edit->setToolTip(hint);
  // The background takes the button colour. Refresh uses the same colour for an empty verdict, so
  // that field matches the others.
  QPalette pal = edit->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::Button));
  edit->setPalette(pal);
  return edit;
}

// Returns the minimum, maximum and mean rows of one level group, each field named after the group,
// e.g. "CUData" + "MeanLevelEdit".
std::array<FieldRow, 3> LevelRows(const char* group) {
  const QString name = QLatin1String(group);
  return {{{QStringLiteral("Minimum:"), name + QStringLiteral("MinLevelEdit"),
            QStringLiteral("Peak minimum value")},
           {QStringLiteral("Maximum:"), name + QStringLiteral("MaxLevelEdit"),
            QStringLiteral("Peak maximum value")},
           {QStringLiteral("Mean:"), name + QStringLiteral("MeanLevelEdit"),
            QStringLiteral("Mean value")}}};
}

// The fixed rows of the eighth group, which holds counts and status rather than levels.
const std::array<FieldRow, 3> kOtherRows{{
    {QStringLiteral("Status:"), QStringLiteral("DUStatusEdit"),
     QStringLiteral("Current test status")},
    {QStringLiteral("Contact:"), QStringLiteral("DUContactEdit"),
     QStringLiteral("Number of succesful tests")},
    {QStringLiteral("No contact:"), QStringLiteral("DUNoContactEdit"),
     QStringLiteral("Number of failed tests")},
}};

// Three labels above their fields, 36 px apart.
std::array<QLineEdit*, 3> AddGroupFields(QGroupBox* box, const std::array<FieldRow, 3>& rows) {
  std::array<QLineEdit*, 3> fields{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Row i's label sits at 14 + 36·i and its 21 px field 14 px lower. For i = 2 the label is at
    // 86 and the field spans 100..120, inside the 130 px box.
    const int top = 14 + 36 * static_cast<int>(i);
    AddLabel(box, rows[i].Name + QStringLiteral("Label"), rows[i].Label, QPoint(8, top));
    fields[i] = AddValueField(box, rows[i].Name, QRect(8, top + 14, 70, 21), rows[i].Hint);
  }
  return fields;
}

}  // namespace

// The two buttons, 11 and 10 px tall, stack into 21 px, the height of the seat box next to them.
TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  resize(16, 21);
  auto arrow = [this](const char* name, Qt::ArrowType type, const QRect& place) {
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(name));
    button->setArrowType(type);
    button->setGeometry(place);
    button->setAutoRepeat(true);  // held down, it steps on like the system's up-down control
    // The arrows take no focus, so clicking them sends the seat box no focus-out and does not
    // revert a typed number there.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
  };
  UpButton = arrow("UpButton", Qt::UpArrow, QRect(0, 0, 16, 11));
  DownButton = arrow("DownButton", Qt::DownArrow, QRect(0, 11, 16, 10));
}

// With no parent widget, the window has no owner; Qt::Tool together with the stay-on-top hint
// keeps it above the others.
TShowDetailsForm::TShowDetailsForm(const DetailsSource& source, bool showCentralUnit)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), source_(source) {
  setObjectName(QStringLiteral("ShowDetailsForm"));

  auto* top = new QFrame(this);
  top->setObjectName(QStringLiteral("TopPanel"));
  top->setFrameStyle(QFrame::Panel | QFrame::Raised);
  top->setGeometry(0, 0, kWindowWidth, 29);
  ShowWhatLabel = AddLabel(top, QStringLiteral("ShowWhatLabel"), {}, QPoint(4, 4), true, 16);
  SeatNumberEditLabel = AddLabel(top, QStringLiteral("SeatNumberEditLabel"),
                                 QStringLiteral("Seat:"), QPoint(157, 8), true);
  SeatNumberEdit = new QLineEdit(QStringLiteral("0"), top);
  SeatNumberEdit->setObjectName(QStringLiteral("SeatNumberEdit"));
  SeatNumberEdit->setGeometry(189, 4, 40, 21);
  SeatNumberEdit->setToolTip(
      QStringLiteral("Seat number: type one and press Enter, or step with "
                     "the arrow keys"));
  // With this validator only digits up to the largest int are accepted, and Enter emits
  // returnPressed only for an acceptable text, so an empty box never reaches
  // SeatNumberEditEntered.
  SeatNumberEdit->setValidator(new QIntValidator(0, 2147483647, SeatNumberEdit));
  // The arrow keys and focus loss in the seat box are handled in eventFilter.
  SeatNumberEdit->installEventFilter(this);
  connect(SeatNumberEdit, &QLineEdit::returnPressed, this,
          &TShowDetailsForm::SeatNumberEditEntered);
  SeatNumberEditUpDown = new TUpDown(top);
  SeatNumberEditUpDown->setObjectName(QStringLiteral("SeatNumberEditUpDown"));
  // x 230 is just right of the seat box, which spans 189..228.
  SeatNumberEditUpDown->move(230, 4);
  SeatIDEditLabel =
      AddLabel(top, QStringLiteral("SeatIDEditLabel"), QStringLiteral("ID:"), QPoint(259, 8), true);
  SeatIDEdit = AddValueField(top, QStringLiteral("SeatIDEdit"), QRect(278, 4, 66, 21),
                             QStringLiteral("Unit ID number"), QStringLiteral("0"));

  // The frame runs through the middle of the caption, so the first label at 14 px clears it.
  setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 6px; }"));
  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    auto* box = new QGroupBox(QLatin1String(kGroups[g].Caption), this);
    box->setObjectName(QLatin1String(kGroups[g].Name) + QStringLiteral("GroupBox"));
    box->setGeometry(QRect(kGroups[g].TopLeft, kGroupSize));
    GroupBoxes[g] = box;
    // The first seven boxes (indexes 0..6) get the three level fields; only index 7, the last,
    // gets the status rows.
    if (g < LevelEdits.size()) {
      LevelEdits[g] = AddGroupFields(box, LevelRows(kGroups[g].Name));
    } else {
      const auto [status, contact, noContact] = AddGroupFields(box, kOtherRows);
      DUStatusEdit = status;
      DUContactEdit = contact;
      DUNoContactEdit = noContact;
    }
  }

  // Below the group rows: the unit's verdict, or the CU's noise floor under its four groups.
  const int below = kGroups[kCuGroups].TopLeft.y() + kGroupSize.height() + 4;
  // below = 165 + 130 + 4 = 299, so the verdict box covers 299..350, under the lower row of
  // groups.
  VerdictGroupBox = new QGroupBox(QStringLiteral(" Verdict "), this);
  VerdictGroupBox->setObjectName(QStringLiteral("VerdictGroupBox"));
  VerdictGroupBox->setGeometry(0, below, kClientWidth, 52);
  VerdictEdit = AddValueField(VerdictGroupBox, QStringLiteral("VerdictEdit"), QRect(8, 20, 70, 21),
                              QStringLiteral("Pass, Weak, Fail or Not tested"));
  ReasonsEdit = AddValueField(VerdictGroupBox, QStringLiteral("ReasonsEdit"),
                              QRect(96, 20, kClientWidth - 104, 21));
  NoiseFloorGroupBox = new QGroupBox(QStringLiteral(" Noise floor (uV) "), this);
  NoiseFloorGroupBox->setObjectName(QStringLiteral("NoiseFloorGroupBox"));
  // y = 32 + 130 + 3 = 165 puts the noise floor exactly where the unit groups' row lies. The two
  // are never visible together.
  NoiseFloorGroupBox->setGeometry(0, kGroups[0].TopLeft.y() + kGroupSize.height() + 3, kClientWidth,
                                  52);
  // Each noise field sits in the column of its CU group, at the same x as that group's fields.
  for (std::size_t c = 0; c < NoiseFloorEdits.size(); ++c)
    NoiseFloorEdits[c] = AddValueField(
        NoiseFloorGroupBox, QLatin1String(kGroups[c].Name) + QStringLiteral("NoiseFloorEdit"),
        QRect(kGroups[c].TopLeft.x() + 8, 20, 70, 21),
        QStringLiteral("The CU's noise on this channel, as the verdicts use it"));

  // Right of the controls, from under the top panel down to the last group's bottom.
  const auto plot = [this](const char* name, int top, int bottom) {
    auto* view = new TPlotView(this);
    view->setObjectName(QLatin1String(name));
    // Left edge kClientWidth + 4 = 354, right edge kWindowWidth - 5 = 707. A QRect built from two
    // points includes both, so the width is 354, kPlotWidth.
    view->setGeometry(QRect(QPoint(kClientWidth + 4, top), QPoint(kWindowWidth - 5, bottom)));
    return view;
  };
  const int first = kGroups[0].TopLeft.y();
  // The verdict box's bottom is 350, so the levels plot spans 32..256 and the battery plot
  // 260..350, 4 px apart.
  const int unitBottom = VerdictGroupBox->geometry().bottom();
  LevelsPlotView = plot("LevelsPlotView", first, unitBottom - 94);
  BatteryPlotView = plot("BatteryPlotView", unitBottom - 90, unitBottom);
  // The noise plot ends level with the noise-floor box, at 165 + 52 - 1 = 216.
  NoisePlotView = plot("NoisePlotView", first, NoiseFloorGroupBox->geometry().bottom());

  connect(SeatNumberEditUpDown->UpButton, &QToolButton::clicked, this,
          [this] { SeatNumberEditUpDownClick(Arrow::Up); });
  connect(SeatNumberEditUpDown->DownButton, &QToolButton::clicked, this,
          [this] { SeatNumberEditUpDownClick(Arrow::Down); });

  // This comes before centring because it sets the window's fixed size, which rect().center()
  // depends on.
  SetShowCentralUnit(showCentralUnit);
  // Without a primary screen the window keeps Qt's default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TShowDetailsForm::SetShowCentralUnit(bool showCentralUnit) {
  showCentralUnit_ = showCentralUnit;
  ShowWhatLabel->setText(showCentralUnit ? QStringLiteral("Central Unit")
                                         : QStringLiteral("Delegate Unit"));
  ShowWhatLabel->adjustSize();
  // This is only the mode title; in Delegate Unit mode each Refresh replaces it with "Seat " and
  // the seat.
  setWindowTitle(ShowWhatLabel->text());
  // The seat controls only make sense for a delegate unit, so the Central Unit window hides them.
  for (QWidget* seat :
       std::initializer_list<QWidget*>{SeatNumberEditLabel, SeatNumberEdit, SeatNumberEditUpDown})
    seat->setVisible(!showCentralUnit);
  // The Central Unit window shows its groups and the noise floor, the unit window every group
  // and the verdict.
  for (std::size_t g = kCuGroups; g < GroupBoxes.size(); ++g)
    GroupBoxes[g]->setVisible(!showCentralUnit);
  for (QWidget* w :
       std::initializer_list<QWidget*>{VerdictGroupBox, LevelsPlotView, BatteryPlotView})
    w->setVisible(!showCentralUnit);
  NoiseFloorGroupBox->setVisible(showCentralUnit);
  NoisePlotView->setVisible(showCentralUnit);
  const QRect last = (showCentralUnit ? NoiseFloorGroupBox : VerdictGroupBox)->geometry();
  // Height is the last visible box's bottom plus 4: 165 + 52 + 4 = 221 for the Central Unit, 299 +
  // 52 + 4 = 355 for a unit.
  setFixedSize(kWindowWidth, last.y() + last.height() + 4);
}

void TShowDetailsForm::Refresh() {
  const bool unit = !showCentralUnit_;
  // With no valid row, the fields keep whatever they showed before.
  if (unit && (DetailsRowIndex < 0 || DetailsRowIndex >= source_.RowCount())) return;
  const DetailsTexts texts = unit ? source_.Unit(DetailsRowIndex) : source_.CentralUnit();
  // The Central Unit window leaves the unit groups alone: they lie outside it.
  const std::size_t groups = unit ? LevelEdits.size() : kCuGroups;
  // Seven groups for a unit, but only the four CU groups for the Central Unit.
  for (std::size_t g = 0; g < groups; ++g)
    for (std::size_t i = 0; i < 3; ++i) LevelEdits[g][i]->setText(texts.Levels[g][i]);
  SeatIDEdit->setText(texts.Id);
  // The Central Unit has no verdict, seat or status, so its refresh ends after the noise values.
  if (!unit) {
    for (std::size_t c = 0; c < NoiseFloorEdits.size(); ++c)
      NoiseFloorEdits[c]->setText(texts.NoiseFloor[c]);
    NoisePlotView->SetPlot(texts.NoisePlot);
    return;
  }
  VerdictEdit->setText(texts.Verdict);
  QPalette verdict = VerdictEdit->palette();
  // An empty verdict (not tested yet) falls back to the window's own colours; otherwise the
  // source's colours are used.
  verdict.setColor(QPalette::Base,
                   texts.Verdict.isEmpty() ? palette().color(QPalette::Button) : texts.VerdictBack);
  verdict.setColor(QPalette::Text,
                   texts.Verdict.isEmpty() ? palette().color(QPalette::Text) : texts.VerdictText);
  VerdictEdit->setPalette(verdict);
  // The reasons, one per line in the source, are joined with "; " to fit the one-line field. The
  // cursor goes to 0 so their start is visible, and the tool tip keeps the full lines.
  ReasonsEdit->setText(QString(texts.Reasons).replace(u'\n', QStringLiteral("; ")));
  ReasonsEdit->setCursorPosition(0);
  ReasonsEdit->setToolTip(texts.Reasons);
  // A seat being typed is not overwritten by the results that keep arriving.
  shownSeat_ = texts.Seat;
  // QLineEdit::setText clears the modified flag. Here the flag is otherwise cleared only by Enter,
  // an arrow key or focus loss.
  if (!SeatNumberEdit->isModified()) SeatNumberEdit->setText(texts.Seat);
  setWindowTitle(QStringLiteral("Seat ") + texts.Seat);
  DUStatusEdit->setText(texts.Status);
  DUContactEdit->setText(texts.Contact);
  DUNoContactEdit->setText(texts.NoContact);
  LevelsPlotView->SetPlot(texts.LevelsPlot);
  BatteryPlotView->SetPlot(texts.BatteryPlot);
}

// Up stops at the last row and Down at row 0. From -1, Up reaches row 0 if there are any rows;
// with no rows, -1 < -1 fails and Refresh shows nothing.
void TShowDetailsForm::SeatNumberEditUpDownClick(Arrow arrow) {
  if (arrow == Arrow::Up) {
    if (DetailsRowIndex < source_.RowCount() - 1) ++DetailsRowIndex;
  } else if (DetailsRowIndex > 0) {
    --DetailsRowIndex;
  }
  Refresh();
}

void TShowDetailsForm::SeatNumberEditEntered() {
  bool number = false;
  const int seat = SeatNumberEdit->text().toInt(&number);
  // Text that fails to parse gives row -1, which is handled like an unknown seat.
  const int row = number ? source_.RowOfSeat(seat) : -1;
  // The flag is cleared first so that the Refresh below writes the found row's seat into the box.
  SeatNumberEdit->setModified(false);
  if (row < 0) {
    // An unknown seat puts back the seat still shown, leaving DetailsRowIndex as it was.
    SeatNumberEdit->setText(shownSeat_);
    return;
  }
  DetailsRowIndex = row;
  Refresh();
}

bool TShowDetailsForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == SeatNumberEdit) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // Any typed number is dropped, so the stepped row's seat replaces it.
        SeatNumberEdit->setModified(false);
        SeatNumberEditUpDownClick(key == Qt::Key_Up ? Arrow::Up : Arrow::Down);
        // The key is consumed here, so the seat box does not handle it as well.
        return true;
      }
    } else if (event->type() == QEvent::FocusOut && SeatNumberEdit->isModified()) {
      // Left without Enter: the seat shown stays.
      SeatNumberEdit->setModified(false);
      SeatNumberEdit->setText(shownSeat_);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TShowDetailsForm::ShowDetails() {
  if (isVisible())
    Refresh();
  else
    show();
  // Raising also brings an already visible window in front of the others.
  raise();
}

void TShowDetailsForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window system's own show events (after un-minimising, say) bring no new data.
  if (!event->spontaneous()) Refresh();
}

}  // namespace vl
