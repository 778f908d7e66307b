/*
 * Install registers, once, a copy of the current default VFS in which only xOpen is replaced, and
 * makes that copy the default for connections opened afterwards. Each opened file is a File header
 * followed by the real VFS's own file storage. Open fills that storage through the real xOpen and
 * then gives SQLite kMethods, whose functions pass every call on to the real file. While an Armed
 * object lives, Write, Truncate and Sync return I/O errors and do not reach the disk.
 */
#pragma once

#include <sqlite3.h>

#include <cstring>

// Makes SQLite's writes to disk fail on demand: a VFS, installed as the default, that forwards to
// the system's one except that, while armed, every write and sync fails as a full or broken disk
// would.
namespace vl::test {

class FaultVfs {
 public:
  static void Install() {
    // The static lambda runs on the first call only, so later Install calls register nothing more.
    static const bool installed = [] {
      // A null name gives the current default, which is looked up before this VFS replaces it.
      Real() = sqlite3_vfs_find(nullptr);
      // The copy keeps the real VFS's other functions, such as delete and access. It is static
      // because SQLite keeps the pointer after registration.
      static sqlite3_vfs vfs = *Real();
      // For every open file SQLite allocates the File header plus the real VFS's own size, so the
      // real file can live right after the header.
      vfs.szOsFile = static_cast<int>(sizeof(File)) + Real()->szOsFile;
      vfs.zName = "vl-fault";
      vfs.pNext = nullptr;
      vfs.xOpen = Open;
      // The 1 makes this VFS the default.
      return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
    }();
    (void)installed;
  }
  // Disarmed again when it goes out of scope.
  class Armed {
   public:
    Armed() { Failing() = true; }
    ~Armed() { Failing() = false; }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
  };

 private:
  // Base comes first, so the pointer SQLite passes back can be cast to File.
  struct File {
    sqlite3_file Base;
    sqlite3_file* Real;
  };

  // Function-local statics let this header-only class hold shared state without out-of-line
  // definitions.
  static sqlite3_vfs*& Real() {
    static sqlite3_vfs* real = nullptr;
    return real;
  }
  static bool& Failing() {
    static bool failing = false;
    return failing;
  }
  static sqlite3_file* RealOf(sqlite3_file* f) { return reinterpret_cast<File*>(f)->Real; }

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* outFlags) {
    auto* f = reinterpret_cast<File*>(file);
    // Zeroing leaves Base.pMethods null unless the real open set methods. SQLite treats a null
    // pMethods as a file that was never opened and does not call xClose on it.
    std::memset(f, 0, sizeof(File));
    // f + 1 is the first byte after the header, inside the extra szOsFile bytes added at Install.
    f->Real = reinterpret_cast<sqlite3_file*>(f + 1);
    const int rc = Real()->xOpen(Real(), name, f->Real, flags, outFlags);
    if (f->Real->pMethods) f->Base.pMethods = &kMethods;
    return rc;
  }
  static int Close(sqlite3_file* f) { return RealOf(f)->pMethods->xClose(RealOf(f)); }
  static int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return RealOf(f)->pMethods->xRead(RealOf(f), buffer, amount, offset);
  }
  static int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    // Reads, locks and sizes still pass through while armed, so SQLite can see the data that was
    // already written.
    if (Failing()) return SQLITE_IOERR_WRITE;
    return RealOf(f)->pMethods->xWrite(RealOf(f), buffer, amount, offset);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (Failing()) return SQLITE_IOERR_TRUNCATE;
    return RealOf(f)->pMethods->xTruncate(RealOf(f), size);
  }
  static int Sync(sqlite3_file* f, int flags) {
    if (Failing()) return SQLITE_IOERR_FSYNC;
    return RealOf(f)->pMethods->xSync(RealOf(f), flags);
  }
  static int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return RealOf(f)->pMethods->xFileSize(RealOf(f), size);
  }
  static int Lock(sqlite3_file* f, int level) {
    return RealOf(f)->pMethods->xLock(RealOf(f), level);
  }
  static int Unlock(sqlite3_file* f, int level) {
    return RealOf(f)->pMethods->xUnlock(RealOf(f), level);
  }
  static int CheckReservedLock(sqlite3_file* f, int* out) {
    return RealOf(f)->pMethods->xCheckReservedLock(RealOf(f), out);
  }
  static int FileControl(sqlite3_file* f, int op, void* arg) {
    return RealOf(f)->pMethods->xFileControl(RealOf(f), op, arg);
  }
  static int SectorSize(sqlite3_file* f) { return RealOf(f)->pMethods->xSectorSize(RealOf(f)); }
  static int DeviceCharacteristics(sqlite3_file* f) {
    return RealOf(f)->pMethods->xDeviceCharacteristics(RealOf(f));
  }

  // Version 1: no shared memory or memory mapping, which the rollback journal never needs.
  static constexpr sqlite3_io_methods kMethods = {1,
                                                  Close,
                                                  Read,
                                                  Write,
                                                  Truncate,
                                                  Sync,
                                                  FileSize,
                                                  Lock,
                                                  Unlock,
                                                  CheckReservedLock,
                                                  FileControl,
                                                  SectorSize,
                                                  DeviceCharacteristics,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr};
};

}  // namespace vl::test
