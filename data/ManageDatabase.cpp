/*
 * Shows a fixed-size dialog that lists database folders named in control list files and hands back
 * the one chosen. LoadControlDatabaseLists reads the files into a ControlDatabaseLists. Each time
 * the program shows the dialog, it rebuilds `entries_` from those lists with DatabaseEntries, one
 * list-box row per entry in the same order. When the dialog closes by any path, `done` runs
 * FormClose first, which maps the current row back into `entries_` to set SelectedDatabaseFolder.
 */
#include "ManageDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QStringConverter>
#include <algorithm>
#include <array>
#include <utility>

#include "Dialogs.h"
#include "WholeFile.h"

namespace vl {

// Cleared by the destructor only while it still points at that instance.
TManageDatabaseForm* ManageDatabaseForm = nullptr;

namespace {

// Windows-1252 from 0x80 to 0x9F; the rest of the code page is Latin-1. The five unassigned
// bytes keep their C1 code points, as Windows converts them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up keep their own value as a code point, so 0xE9 becomes U+00E9;
// only 0x80 to 0x9F go through the table, at index byte - 0x80.
QString DecodeCp1252(const QByteArray& bytes) {
  QString text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += QChar(byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char16_t{byte});
  }
  return text;
}

// adjustSize sizes the label to its text, since `move` only places it.
QLabel* PlacedLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// All buttons share one row at y 165 and one 75 by 25 size; only `x` differs.
QPushButton* PlacedButton(QWidget* parent, const QString& text, const QString& name, int x) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(x, 165, 75, 25);
  return button;
}

}  // namespace

// A byte order mark picks its Unicode encoding. Without one, the bytes are tried as UTF-8, and a
// single invalid sequence makes the whole text Windows-1252 instead.
QString DecodeListText(const QByteArray& bytes) {
  if (const auto unicode = QStringConverter::encodingForData(bytes))
    return QStringDecoder(*unicode)(bytes);
  QStringDecoder utf8(QStringConverter::Utf8);
  QString text = utf8(bytes);
  return utf8.hasError() ? DecodeCp1252(bytes) : text;
}

// A CR, an LF or a CRLF pair each ends one line, so "a\r\nb\n\nc" gives "a", "b", "" and "c". A
// final line break adds no empty line after it.
QStringList SplitListLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    lines << text.sliced(start, i - start);
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines << text.sliced(start);
  return lines;
}

// Any text returned by ReadFileWhole counts as a failed read and gives no lines.
QStringList ReadListFile(const QString& path) {
  std::string bytes;
  if (!ReadFileWhole(QFile::encodeName(path).toStdString(), bytes).empty()) return {};
  return SplitListLines(DecodeListText(QByteArray::fromStdString(bytes)));
}

// vldbconf2 is preferred over vldbconf in `Folder`, and ListVersion stays 0 with an empty List
// when neither exists. The third folder's list is loaded independently of the other two.
void LoadControlDatabaseLists(const ControlDatabaseLists& lists) {
  // isFile: a folder of the list's name is not the list.
  const QFileInfo list2(lists.Folder + QStringLiteral("/vldbconf2"));
  const QFileInfo list1(lists.Folder + QStringLiteral("/vldbconf"));
  const QFileInfo list3(lists.Folder3 + QStringLiteral("/vldbconf2"));
  lists.ListVersion = 0;
  lists.List.clear();
  if (list2.isFile()) {
    lists.ListVersion = 2;
    lists.List = ReadListFile(list2.filePath());
  } else if (list1.isFile()) {
    lists.ListVersion = 1;
    lists.List = ReadListFile(list1.filePath());
  }
  lists.List3Loaded = list3.isFile();
  lists.List3 = lists.List3Loaded ? ReadListFile(list3.filePath()) : QStringList();
}

// For lists other than 1, `location` is appended to the folder with no separator, so it must begin
// with a slash. With base "/c", "\db" gives "/c/db" and is kept; "db" gives "/cdb" and "\..\x"
// gives "/x", and both leave the base and are rejected.
QString DatabaseFolder(int listNumber, const QString& controlFolder, const QString& location) {
  QString path = location;
  path.replace(u'\\', u'/');
  // A relative folder would be taken from wherever the program happens to run.
  if (listNumber == 1) return QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QString();
  const QString base = QDir::cleanPath(controlFolder);
  const QString folder = QDir::cleanPath(base + path);
  return folder == base || folder.startsWith(base + u'/') ? folder : QString();
}

// List lines pair up as a name followed by its location; a trailing unpaired name is dropped, and
// so is any pair whose folder resolves to empty. The first list's entries come first, labelled
// with its version, as in "(2) - name". The third folder's entries are labelled 3.
std::vector<DatabaseEntry> DatabaseEntries(const ControlDatabaseLists& lists) {
  std::vector<DatabaseEntry> entries;
  const auto add = [&entries](const QStringList& list, int number, const QString& controlFolder,
                              bool fromFirstList) {
    for (qsizetype k = 0; k + 1 < list.size(); k += 2) {
      QString folder = DatabaseFolder(number, controlFolder, list[k + 1]);
      if (folder.isEmpty()) continue;
      entries.push_back(
          {QStringLiteral("(%1) - ").arg(number) + list[k], std::move(folder), fromFirstList});
    }
  };
  add(lists.List, lists.ListVersion, lists.Folder, true);
  add(lists.List3, lists.List3Loaded ? 3 : 2, lists.Folder3, false);
  return entries;
}

// CustomizeWindowHint with only WindowTitleHint asks for a title bar without the default window
// buttons.
TManageDatabaseForm::TManageDatabaseForm(QWidget* parent, const ControlDatabaseLists& lists)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      lists_(lists) {
  setWindowTitle(QStringLiteral("Select database"));
  setFixedSize(292, 200);

  AvailableDatabasesLabel = PlacedLabel(this, QStringLiteral("Available databases:"), 8, 4);
  AvailableDatabasesListBox = new QListWidget(this);
  AvailableDatabasesListBox->setObjectName(QStringLiteral("AvailableDatabasesListBox"));
  AvailableDatabasesListBox->setGeometry(8, 21, 275, 108);
  AvailableDatabasesListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  OKButton = PlacedButton(this, QStringLiteral("OK"), QStringLiteral("OKButton"), 128);
  CancelButton = PlacedButton(this, QStringLiteral("Cancel"), QStringLiteral("CancelButton"), 208);
  // Enter presses OK unless a button has the focus; Escape presses Cancel.
  OKButton->setDefault(true);

  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(AvailableDatabasesListBox, &QListWidget::itemDoubleClicked, this,
          &TManageDatabaseForm::AvailableDatabasesListBoxDblClick);
  connect(AvailableDatabasesListBox, &QListWidget::itemSelectionChanged, this,
          &TManageDatabaseForm::KeepOneEntrySelected);
  FormCreate();
}

TManageDatabaseForm::~TManageDatabaseForm() {
  if (ManageDatabaseForm == this) ManageDatabaseForm = nullptr;
}

// FormClose runs before QDialog::done so the current row is still in the list box; OK, Cancel,
// Escape and double-click all end here.
void TManageDatabaseForm::done(int result) {
  FormClose(result);
  QDialog::done(result);
}

void TManageDatabaseForm::showEvent(QShowEvent* event) {
  // A spontaneous show is the window system restoring the dialog, not the program opening it.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TManageDatabaseForm::FormCreate() {
  AvailableDatabasesListBox->setToolTip(
      NormalizeLineBreaks(QStringLiteral("Select the database to import\r\nfrom and click Close")));
}

// `entries_` must stay index-aligned with the list rows for FormClose. Because DatabaseEntries
// adds the first list's entries before the others, FirstListCount is also the number of leading
// rows that came from it. With no entries, OK is disabled.
void TManageDatabaseForm::FormShow() {
  AvailableDatabasesListBox->clear();
  entries_ = DatabaseEntries(lists_);
  FirstListCount = static_cast<int>(std::ranges::count_if(
      entries_, [](const DatabaseEntry& entry) { return entry.FromFirstList; }));
  for (const DatabaseEntry& entry : entries_) AvailableDatabasesListBox->addItem(entry.Text);
  if (!entries_.empty()) AvailableDatabasesListBox->setCurrentRow(0);
  OKButton->setEnabled(!entries_.empty());
  AvailableDatabasesListBox->setFocus();
}

// A rejected dialog, or no current row, leaves SelectedDatabaseFolder empty.
void TManageDatabaseForm::FormClose(int result) {
  const int row = AvailableDatabasesListBox->currentRow();
  SelectedDatabaseFolder =
      result == QDialog::Accepted && row >= 0 && row < static_cast<int>(entries_.size())
          ? entries_[static_cast<std::size_t>(row)].Folder
          : QString();
}

// Goes through OK, so a double-click accepts exactly as the button does.
void TManageDatabaseForm::AvailableDatabasesListBoxDblClick() {
  OKButton->click();
}

// A Ctrl+click can clear the selection of a list box; OK then still means the current entry, so
// that entry stays marked.
void TManageDatabaseForm::KeepOneEntrySelected() {
  QListWidgetItem* current = AvailableDatabasesListBox->currentItem();
  if (current && AvailableDatabasesListBox->selectedItems().isEmpty()) current->setSelected(true);
}

}  // namespace vl
