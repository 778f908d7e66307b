// Writes a PNG of the "Select database" dialog with a few entries, for a person to look at:
//   QT_QPA_PLATFORM=offscreen managedb_shot OUT.png
#include <QApplication>
#include <QWidget>
#include <cstdio>

#include "ManageDatabase.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The first argument names the PNG to write; with no argument it goes to ManageDatabase.png in
  // the working folder.
  const QString out =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("ManageDatabase.png");
  const QString folder = QStringLiteral("/home/user/.local/share/Vantrel/VLDB");
  const QString folder3 = folder + u'3';
  QStringList list{QStringLiteral(u"Salle de conférence"), QStringLiteral("\\Conf1"),
                   QStringLiteral("Council chamber"), QStringLiteral("\\Conf2")};
  QStringList list3{QStringLiteral("New hall, 120 seats"), QStringLiteral("\\Db3")};
  int version = 2;
  bool loaded3 = true;

  QWidget owner;
  owner.setGeometry(100, 100, 640, 480);
  owner.show();
  // The lists are passed in as fixed data, so the shot needs no list files on disk, and the owner
  // is shown first so the dialog has a visible window to open over.
  vl::TManageDatabaseForm form(&owner, {folder, folder3, list, version, list3, loaded3});
  form.show();
  // One pass of the event loop lets the shown dialog lay itself out before grab renders it.
  QApplication::processEvents();
  const bool ok = form.grab().save(out);
  std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(out), form.width(),
              form.height());
  // Exit status 1 when the PNG could not be saved, so a calling script can tell.
  return ok ? 0 : 1;
}
