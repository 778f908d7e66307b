// A second process for the history tests.
//   archive <file> <units> <pause>   archives one test of <units> seats; with <pause> > 0 it
//                                    prints "paused" part-way through writing the seats and
//                                    waits to be killed
//   loop <file> <units>              archives tests of <units> seats until killed
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "HistoryFixture.h"

namespace {

int pauseAfter = 0;
int progressCalls = 0;
bool testRowWritten = false;

// Once the test's own row is in, counts the engine's progress calls and stops for good after
// `pauseAfter` of them: the seats are then being written.
int Progress(void*) {
  if (testRowWritten && ++progressCalls == pauseAfter) {
    std::printf("paused\n");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  return 0;
}

void Updated(void*, int, const char*, const char* table, sqlite3_int64) {
  if (std::string(table) == "tests") testRowWritten = true;
}

int Watch(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_progress_handler(db, 100, Progress, nullptr);
  sqlite3_update_hook(db, Updated, nullptr);
  return SQLITE_OK;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 3 ? argv[1] : "";
  if (command != "archive" && command != "loop") return 2;
  const int units = std::atoi(argv[3]);
  if (command == "archive") {
    pauseAfter = argc > 4 ? std::atoi(argv[4]) : 0;
    if (pauseAfter > 0) sqlite3_auto_extension(reinterpret_cast<void (*)()>(Watch));
  }
  vl::TestHistory history;
  if (!history.Open(argv[2])) {
    std::printf("%s\n", history.ErrorText().c_str());
    return 3;
  }
  std::printf("archiving\n");
  std::fflush(stdout);
  for (std::uint32_t serial = 1;; ++serial) {
    const std::string error = history.Archive(vl::test::MadeTest(units, 3, serial));
    if (!error.empty()) {
      std::printf("%s\n", error.c_str());
      return 4;
    }
    if (command == "archive") break;
  }
  std::printf("done\n");
  return 0;
}
