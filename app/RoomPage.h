#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "RoomMap.h"

namespace vl {

// What the room page draws from and what it asks of the main window.
struct RoomPageSource {
  std::function<std::vector<RoomSeat>()> Seats;  // a tile per unit on the test list, no tips
  std::function<QString(std::int32_t seat)> Tip;
  // Every seat of the test table; nothing when the table is not open.
  std::function<std::optional<std::vector<std::int32_t>>()> TableSeats;
  std::function<void(std::int32_t seat)> OpenDetails;
  std::function<void(const QString& text, int kind)> ShowMessage;
};

// The "Room" page: a tile per seat, coloured by its verdict, scaled to the page; tiles are
// dragged into the room's shape (snapping to the grid) and the layout is stored in the work
// folder; a venue plan can be imported and exported.
class RoomMapView final : public QWidget {
  Q_OBJECT
 public:
  explicit RoomMapView(RoomPageSource source, QWidget* parent = nullptr);

  // Reads the layout of the test list; an unreadable file is reported at the next
  // TestTableChanged and kept until the operator arranges the room again.
  void OpenLayout(const QString& layoutFile, int rowLengthSetting);

  // The results or the test list changed: drawn anew at the next paint.
  void Refresh();
  // The test table may have lost seats: their places leave the stored layout.
  void TestTableChanged();
  void ImportPlanClick();
  void ExportPlanClick();

  // `seats` placed for the report's room page.
  RoomMapData OnPaper(std::vector<RoomSeat> seats) const {
    return PaperRoom(layout_, std::move(seats), rowLengthSetting_);
  }

  const RoomLayout& Layout() const { return layout_; }
  // The scene as drawn now (built when stale).
  const RoomScene& Scene();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Rebuild();
  RoomPlaces PlacesOf(const std::vector<std::int32_t>& seats) const;
  RoomPosition DropPlace() const;            // where the dragged tile is, unsnapped
  std::optional<RoomTile> DropTile() const;  // where it would land
  void Save();

  RoomPageSource source_;
  QString layoutFile_;
  int rowLengthSetting_ = 0;
  RoomLayout layout_;
  QString loadError_;  // not yet shown
  bool layoutReadable_ = true;
  bool stale_ = true;
  // After a drop the scene keeps the pitch and corner it had, until the room no longer fits,
  // the page's size changes or another layout is read.
  bool holdView_ = false;
  std::vector<RoomSeat> seats_;
  RoomPlaces places_;
  std::optional<RoomScene> scene_;
  // Dragging: the seat, where in its place the press grabbed it, the press and the mouse now.
  std::optional<std::int32_t> dragSeat_;
  RoomPosition grab_;
  QPointF press_, mouse_;
  bool dragged_ = false;
};

// The page with its plan buttons above the map.
QWidget* BuildRoomPage(RoomMapView* view);

}  // namespace vl
