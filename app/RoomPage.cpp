/*
 * Shows the seats of the test list as tiles that the operator can drag into the room's shape, and
 * imports or exports a room plan. OpenLayout reads the stored layout, Refresh and resizes only
 * mark the scene stale, and Scene() rebuilds it lazily from the source's seats and the layout at
 * the next paint, tooltip or press. A press on a tile, a move past the drag distance and a release
 * move that seat in the layout and save the file. After such a drop the view keeps its current
 * scale. BuildRoomPage places the view under the plan buttons.
 */
#include "RoomPage.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "CuContact.h"
#include "Dialogs.h"
#include "QtCanvas.h"
#include "RoomPainter.h"
#include "RoomStore.h"

namespace vl {

namespace {

constexpr const char* PlanFilter = "Room plan (*.csv)";
constexpr const char* NoTable = "The test table is not open: the room has no seats to place.";

// The plan file the person chose; nothing when cancelled.
std::optional<QString> ChoosePlanFile(QWidget* parent, bool save) {
  const QString title = save ? "Export room plan" : "Import room plan";
  const QString folder = QDir::homePath();
  const ChoiceRequest request{save ? DialogSource::SaveFileDialog : DialogSource::OpenFileDialog,
                              title,
                              PlanFilter,
                              "csv",
                              folder,
                              {}};
  // A scripted answer, when there is one, replaces the dialog; a rejected answer or an empty file
  // name counts as cancelled.
  if (const auto choice = ScriptedChoice(request))
    return choice->Accepted && !choice->FileName.isEmpty() ? std::optional(choice->FileName)
                                                           : std::nullopt;
  QFileDialog dialog(parent, title, folder, PlanFilter);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving may name a new file; opening accepts only an existing one.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("csv");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

}  // namespace

RoomMapView::RoomMapView(RoomPageSource source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)) {
  setObjectName("RoomMapView");
  setMouseTracking(false);
  setMinimumSize(100, 80);
  // paintEvent fills the whole rectangle with the base colour, so Qt need not clear the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void RoomMapView::OpenLayout(const QString& layoutFile, int rowLengthSetting) {
  layoutFile_ = layoutFile;
  rowLengthSetting_ = rowLengthSetting;
  // On failure the reason waits in loadError_ until TestTableChanged shows it. While
  // layoutReadable_ is false, no drop and no table change writes the layout file.
  layoutReadable_ = LoadRoomLayout(layoutFile_, layout_, loadError_);
  // A newly read layout is fitted to the page again rather than kept at the old scale.
  holdView_ = false;
  Refresh();
}

void RoomMapView::Refresh() {
  // Only marks the scene stale, so several refreshes before a paint cost one rebuild.
  stale_ = true;
  update();
}

void RoomMapView::TestTableChanged() {
  if (!loadError_.isEmpty()) {
    source_.ShowMessage(
        loadError_ + "\r\nThe seats stand in rows until the room is arranged again.",
        MessageWarning);
    // Cleared so the warning appears only once per failed read.
    loadError_.clear();
  }
  const auto seats = source_.TableSeats();
  // The file is written only when KeepOnly reports true and the layout was readable.
  if (seats && layoutReadable_ && layout_.KeepOnly(*seats)) Save();
  Refresh();
}

RoomPlaces RoomMapView::PlacesOf(const std::vector<std::int32_t>& seats) const {
  // Places depend on the widget's current size as well as the layout and the row length.
  return PlacesOnPage(layout_, seats, rowLengthSetting_, width(), height());
}

void RoomMapView::Rebuild() {
  seats_ = source_.Seats();
  std::vector<std::int32_t> numbers;
  numbers.reserve(seats_.size());
  for (const RoomSeat& s : seats_) numbers.push_back(s.Seat);
  places_ = PlacesOf(numbers);
  stale_ = false;
  // Where the operator has arranged tiles, the room stays at its pitch and corner while it fits.
  if (holdView_ && scene_) {
    // The held scene reuses the old scene's pitch and corner for the new places; if it overflows
    // the widget, a fresh fit follows below.
    RoomScene held(places_, *scene_);
    if (held.FitsIn(width(), height())) {
      scene_ = std::move(held);
      return;
    }
  }
  scene_.emplace(places_, width(), height());
}

const RoomScene& RoomMapView::Scene() {
  // Every caller gets a scene, built on first use or after any Refresh or resize.
  if (stale_ || !scene_) Rebuild();
  return *scene_;
}

void RoomMapView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  holdView_ = false;  // a new page size: the room is fitted to it anew
  stale_ = true;
}

void RoomMapView::paintEvent(QPaintEvent*) {
  const RoomScene& scene = Scene();
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  // With no seats there is nothing to place, so only a notice is drawn.
  if (seats_.empty()) {
    painter.drawText(rect(), Qt::AlignCenter, "No seats on the test list");
    return;
  }
  QtCanvas canvas(painter, 1);
  PaintRoom(canvas, scene, seats_);
  // The dashed outline appears only once a press on a tile has become a drag.
  if (const auto drop = DropTile()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette().text().color(), 2, Qt::DashLine));
    painter.drawRect(QRectF(drop->X, drop->Y, drop->Width, drop->Height));
  }
}

RoomPosition RoomMapView::DropPlace() const {
  // The grab offset is taken away so the tile keeps its position under the mouse. For example,
  // grabbed at (0.3, 0.2) with the mouse at place (5.0, 4.0), the tile's corner is at (4.7, 3.8).
  const RoomPosition at = scene_->PlaceAt(mouse_.x(), mouse_.y());
  return {at.X - grab_.X, at.Y - grab_.Y};
}

std::optional<RoomTile> RoomMapView::DropTile() const {
  if (!dragSeat_ || !dragged_ || !scene_) return std::nullopt;
  return scene_->TileAt(SnapToGrid(DropPlace()), *dragSeat_);
}

bool RoomMapView::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const std::optional<std::int32_t> seat = Scene().SeatAt(help->pos().x(), help->pos().y());
  if (seat)
    QToolTip::showText(help->globalPos(), source_.Tip(*seat), this);
  else
    QToolTip::hideText();
  // Handled in both cases, so a tip from another tile is hidden when the mouse leaves the tiles.
  return true;
}

void RoomMapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  press_ = mouse_ = event->position();
  // A press outside every tile leaves dragSeat_ empty, so the later move and release events do
  // nothing.
  dragSeat_ = Scene().SeatAt(press_.x(), press_.y());
  dragged_ = false;
  if (!dragSeat_) return;
  // Where in its place the press grabbed the tile, so the tile does not jump under the mouse.
  const RoomPosition at = scene_->PlaceAt(press_.x(), press_.y());
  const RoomPosition place = places_.at(*dragSeat_);
  grab_ = {at.X - place.X, at.Y - place.Y};
}

void RoomMapView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragSeat_) return;
  mouse_ = event->position();
  // Once the movement reaches the platform's drag distance, dragged_ stays true for the rest of
  // the press.
  dragged_ = dragged_ || (mouse_ - press_).manhattanLength() >= QApplication::startDragDistance();
  update();
}

void RoomMapView::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragSeat_ || event->button() != Qt::LeftButton) return;
  mouse_ = event->position();
  const std::int32_t seat = *dragSeat_;
  const bool moved = dragged_;
  // Cleared before the layout changes, so the repaint after Refresh draws no drop outline.
  dragSeat_.reset();
  // A plain click has dragged_ false and moves nothing. The view is held only when Move accepts
  // the new place.
  if (moved && layoutReadable_ && layout_.Move(places_, seat, DropPlace())) {
    holdView_ = true;
    Save();
  }
  Refresh();
}

void RoomMapView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The first click of a double-click may have started a drag; that drag is dropped here.
  dragSeat_.reset();
  if (const auto seat = Scene().SeatAt(event->position().x(), event->position().y()))
    source_.OpenDetails(*seat);
}

void RoomMapView::Save() {
  QString error;
  if (!SaveRoomLayout(layoutFile_, layout_, error)) source_.ShowMessage(error, MessageStop);
}

void RoomMapView::ImportPlanClick() {
  const auto seats = source_.TableSeats();
  if (!seats) {
    source_.ShowMessage(NoTable, MessageStop);
    return;
  }
  const std::optional<QString> file = ChoosePlanFile(this, false);
  if (!file) return;
  // Only an imported plan goes on to the refresh below; the layout file and layout_ are handed to
  // ImportRoomPlan, which does the reading.
  const RoomPlanImport plan = ImportRoomPlan(*file, layoutFile_, *seats, layout_);
  if (plan.Result != RoomPlanImport::Imported) {
    source_.ShowMessage(plan.Error, MessageStop);
    return;
  }
  // A successful import replaces any unreadable layout, so later drops save again, and the room is
  // fitted anew.
  layoutReadable_ = true;
  holdView_ = false;
  Refresh();
  if (plan.Skipped.empty()) return;
  QStringList skipped;
  for (const std::int32_t seat : plan.Skipped) skipped << QString::number(seat);
  source_.ShowMessage("Seats not in the test table were left out: " + skipped.join(", "),
                      MessageInformation);
}

void RoomMapView::ExportPlanClick() {
  const auto seats = source_.TableSeats();
  if (!seats) {
    source_.ShowMessage(NoTable, MessageStop);
    return;
  }
  const std::optional<QString> file = ChoosePlanFile(this, true);
  if (!file) return;
  QString error;
  // The exported places cover every seat of the test table, at the page's current size, not only
  // the seats on the test list.
  if (!ExportRoomPlan(*file, PlacesOf(*seats), error)) source_.ShowMessage(error, MessageStop);
}

QWidget* BuildRoomPage(RoomMapView* view) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  // The page owns the view once it is added to this layout.
  layout->setContentsMargins(2, 2, 2, 2);
  auto* buttons = new QHBoxLayout;
  auto* import = new QPushButton("Import plan...");
  import->setToolTip("Read the room's layout from a seat,x,y file");
  auto* export_ = new QPushButton("Export plan...");
  export_->setToolTip("Write the room's layout as a seat,x,y file");
  QObject::connect(import, &QPushButton::clicked, view, &RoomMapView::ImportPlanClick);
  QObject::connect(export_, &QPushButton::clicked, view, &RoomMapView::ExportPlanClick);
  buttons->addWidget(import);
  buttons->addWidget(export_);
  buttons->addWidget(new QLabel("Drag a seat to move it; double-click for details"));
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->addWidget(view, 1);
  return page;
}

}  // namespace vl
