// A second process for the store tests.
//   open <table>                     opens the table exclusively; prints the error text and
//                                    exits 3 when refused
//   write <table> <status> <pause>   writes <status> into every row in one walk; after <pause>
//                                    rows (negative: never) prints "paused" and waits to be killed
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "TestTable.h"

int main(int argc, char** argv) {
  const std::string command = argc > 2 ? argv[1] : "";
  vl::TestTable table;
  if (command != "open" && command != "write") return 2;
  if (!table.Open(argv[2], true)) {
    std::printf("%s\n", table.ErrorText().c_str());
    return 3;
  }
  if (command == "open") return 0;
  if (argc != 5) return 2;
  const int pause = std::atoi(argv[4]);
  std::printf("walking\n");
  std::fflush(stdout);
  vl::TableWalk walk(table);
  int written = 0;
  for (table.First(); !table.Eof(); table.Next()) {
    if (!table.Edit() || !table.SetText(vl::TestTable::Status, argv[3])) return 4;
    if (++written == pause) {
      std::printf("paused\n");
      std::fflush(stdout);
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }
  if (!walk.Finish()) return 5;
  std::printf("done\n");
  return 0;
}
