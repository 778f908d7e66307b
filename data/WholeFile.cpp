#include "WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace vl {

namespace {

std::string Failed(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

}  // namespace

std::string WriteFileWhole(const std::filesystem::path& path, std::string_view bytes) {
  // Created with the mode any file of the user gets; a name of this process and call alone.
  static std::atomic<unsigned> calls{0};
  const std::string temporary = path.string() + ".tmp-" + std::to_string(getpid()) + "-" +
                                std::to_string(calls.fetch_add(1, std::memory_order_relaxed));
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Failed(path, errno);
  int error = 0;
  for (std::size_t done = 0; done < bytes.size() && error == 0;) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR)
      error = errno;
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return Failed(path, error);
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

std::string ReadFileWhole(const std::filesystem::path& path, std::string& bytes,
                          std::size_t maxBytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failed(path, errno);
  std::string read;
  int error = 0;
  char piece[64 * 1024];
  // One byte beyond the bound tells a file that is too large.
  while (read.size() <= maxBytes) {
    const ssize_t n = ::read(fd, piece, std::min(sizeof piece, maxBytes + 1 - read.size()));
    if (n > 0) {
      read.append(piece, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  close(fd);
  if (error != 0) return Failed(path, error);
  if (read.size() > maxBytes)
    return path.string() + ": larger than " + std::to_string(maxBytes / (1024 * 1024)) +
           " MB, far more than a file of this kind holds";
  bytes = std::move(read);
  return {};
}

std::string LongLineText() {
  return "longer than " + std::to_string(MaxTextLineLength) + " characters";
}

}  // namespace vl
