/*
 * Writes a file by building it under a temporary name beside the target, checking every write, the
 * flush to disk and the close, and only then renaming it over the target, so a failure leaves the
 * old contents in place. It also reads a file whole under a size bound. Both return an empty
 * string on success, otherwise the path's text followed by the system's message or the size text.
 * TemporaryFor gives each call its own name, so two writers of one target never share a temporary.
 */
#include "WholeFile.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>

#include "PathText.h"
#include "SystemText.h"

namespace vl {

namespace {

// A name of this process and call alone, beside the file.
std::filesystem::path TemporaryFor(const std::filesystem::path& path) {
  // Shared by all threads; relaxed order is enough because only the uniqueness of each fetched
  // number matters.
  static std::atomic<unsigned> calls{0};
#ifdef _WIN32
  const unsigned long process = GetCurrentProcessId();
#else
  const long process = getpid();
#endif
  std::filesystem::path temporary = path;
  // For example, list.db on the third call in process 4120 gets list.db.tmp-4120-2.
  temporary += ".tmp-" + std::to_string(process) + "-" +
               std::to_string(calls.fetch_add(1, std::memory_order_relaxed));
  return temporary;
}

}  // namespace

#ifdef _WIN32

std::string WriteFileWhole(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temporary = TemporaryFor(path);
  // CREATE_NEW refuses a leftover file of that name instead of reusing it, and share mode 0 keeps
  // other handles off the temporary while it is written.
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return PathText(path) + ": " + WindowsErrorText(GetLastError());
  DWORD error = 0;
  for (std::size_t done = 0; done < bytes.size() && error == 0;) {
    DWORD n = 0;
    // WriteFile takes a DWORD count, so each call writes at most 2^30 bytes; the loop goes on from
    // wherever the last write stopped.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (WriteFile(file, bytes.data() + done, chunk, &n, nullptr))
      done += n;
    else
      error = GetLastError();
  }
  // The flush comes before the replace, so the name never points at contents that are not yet on
  // disk.
  if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
  // The handle is closed on every path, but only the first error is kept for the message.
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  // The replace reaches the disk before the call returns.
  if (error == 0 && !MoveFileExW(temporary.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = GetLastError();
  if (error == 0) return {};
  // Every failure happens before or at the replace, so the target is unchanged; only the temporary
  // is removed.
  DeleteFileW(temporary.c_str());
  return PathText(path) + ": " + WindowsErrorText(error);
}

#else

std::string WriteFileWhole(const std::filesystem::path& path, std::string_view bytes) {
  // Created with the mode any file of the user gets.
  const std::filesystem::path temporary = TemporaryFor(path);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return PathText(path) + ": " + ErrnoText(errno);
  int error = 0;
  for (std::size_t done = 0; done < bytes.size() && error == 0;) {
    // write may store fewer bytes than asked, and a call cut short by a signal (EINTR) is simply
    // tried again.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR)
      error = errno;
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  // rename swaps the target in one step, so a reader sees either the old file or the new one.
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return PathText(path) + ": " + ErrnoText(error);
  }
  // The rename itself reaches the disk with its folder.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {};
}

#endif

std::string ReadFileWhole(const std::filesystem::path& path, std::string& bytes,
                          std::size_t maxBytes) {
  // Cleared so that a failed open which leaves errno alone is reported as ENOENT rather than as a
  // stale error.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return PathText(path) + ": " + ErrnoText(errno != 0 ? errno : ENOENT);
  std::string read;
  char piece[64 * 1024];
  // One byte beyond the bound tells a file that is too large.
  while (read.size() <= maxBytes && in) {
    // Each read asks for no more than the room left up to maxBytes + 1: with a 10 MiB bound and 10
    // MiB already read, one byte is asked, and getting it marks the file too large.
    in.read(piece,
            static_cast<std::streamsize>(std::min(sizeof piece, maxBytes + 1 - read.size())));
    read.append(piece, static_cast<std::size_t>(in.gcount()));
  }
  // bad() means a read error; reaching the end of the file only sets eof and fail.
  if (in.bad()) return PathText(path) + ": " + ErrnoText(errno != 0 ? errno : EIO);
  if (read.size() > maxBytes)
    return PathText(path) + ": larger than " + std::to_string(maxBytes / (1024 * 1024)) +
           " MB, far more than a file of this kind holds";
  // `bytes` is replaced only when the whole file was read.
  bytes = std::move(read);
  return {};
}

std::string LongLineText() {
  return "longer than " + std::to_string(MaxTextLineLength) + " characters";
}

}  // namespace vl
