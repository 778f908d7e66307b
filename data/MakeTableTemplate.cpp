// Build step: makes the empty test table that the program copies on first use, from the schema
// file, so no sqlite3 command line tool is needed.
// Usage: vl_make_table_template <schema.sql> <table file>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <schema.sql> <table file>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream schema;
  schema << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  // Built beside the target and renamed into place, so a failed build leaves no half table.
  const std::filesystem::path target = argv[2];
  const std::string partial = std::string(argv[2]) + ".partial";
  std::filesystem::remove(partial);
  sqlite3* db = nullptr;
  char* error = nullptr;
  const bool made =
      sqlite3_open_v2(partial.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
          SQLITE_OK &&
      sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, &error) == SQLITE_OK;
  if (!made) std::fprintf(stderr, "%s: %s\n", argv[2], error ? error : sqlite3_errmsg(db));
  sqlite3_free(error);
  sqlite3_close(db);
  if (!made) {
    std::filesystem::remove(partial);
    return 1;
  }
  std::filesystem::rename(partial, target);
  return 0;
}
