#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QShowEvent;

// The sibling control program's database lists and the dialog that picks one of its databases.
namespace vl {

// The text of a list file written on Windows: Unicode after a byte-order mark, else UTF-8 when
// the bytes are valid UTF-8, else Windows-1252.
QString DecodeListText(const QByteArray& bytes);
// The lines of `text`, broken at CR LF, LF or a lone CR; a break at the end adds no empty line.
QStringList SplitListLines(const QString& text);
// One list file read whole into its lines; empty when it cannot be read.
QStringList ReadListFile(const QString& path);

// The main window's folders and lists, which the start-up loading fills and the dialog reads.
struct ControlDatabaseLists {
  const QString& Folder;   // `ControlDatabaseFolder`
  const QString& Folder3;  // `ControlDatabaseFolder3`
  QStringList& List;       // `ControlDatabaseList`
  int& ListVersion;        // `ControlDatabaseListVersion`: 0 none, 1 "vldbconf", 2 "vldbconf2"
  QStringList& List3;      // `ControlDatabaseList3`
  bool& List3Loaded;       // `ControlDatabaseList3Loaded`
};

// Fills the lists from "vldbconf2", else "vldbconf", in Folder and from "vldbconf2" in Folder3;
// a list that is not found is empty.
void LoadControlDatabaseLists(const ControlDatabaseLists& lists);

// The folder a location line names: for list 1 the folder itself, for lists 2 and 3 the line
// appended as it stands to `controlFolder`. Backslashes become '/' and the path is cleaned.
// Empty when the location is unusable: a list 1 path that is not absolute, or a list 2 or 3
// path that leads out of `controlFolder`.
QString DatabaseFolder(int listNumber, const QString& controlFolder, const QString& location);

struct DatabaseEntry {
  QString Text;    // "(n) - " and the display name
  QString Folder;  // what choosing the entry yields
  bool FromFirstList = false;
};

// The dialog's entries: every pair of lines of List, then of List3; a trailing unpaired line and
// a pair whose location is unusable are left out.
std::vector<DatabaseEntry> DatabaseEntries(const ControlDatabaseLists& lists);

// "Select database": offers the databases of the lists; the chosen one's folder is its result.
// It exists for the whole run and is only shown and hidden.
class TManageDatabaseForm : public QDialog {
  Q_OBJECT

 public:
  TManageDatabaseForm(QWidget* parent, const ControlDatabaseLists& lists);
  ~TManageDatabaseForm() override;

  // Every way of closing (OK, Cancel, Enter, Escape, a double-click) ends here.
  void done(int result) override;

  QLabel* AvailableDatabasesLabel;
  QListWidget* AvailableDatabasesListBox;
  QPushButton* OKButton;
  QPushButton* CancelButton;
  // Entries of the list box that came from `ControlDatabaseList`.
  int FirstListCount = 0;
  // The chosen database's folder after OK; empty after Cancel or with no entries.
  QString SelectedDatabaseFolder;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormClose(int result);
  void AvailableDatabasesListBoxDblClick();
  void KeepOneEntrySelected();

  const ControlDatabaseLists lists_;
  std::vector<DatabaseEntry> entries_;
};

extern TManageDatabaseForm* ManageDatabaseForm;

}  // namespace vl
