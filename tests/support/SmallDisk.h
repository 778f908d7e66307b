#pragma once

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <filesystem>
#include <string>

namespace vl::test {

// A small file system of its own (tmpfs of `size`, "64k") mounted on `folder` for the life of
// the object, to fill or to make read-only. Mounted() is false where mounting is not allowed,
// and on Windows: the test then skips.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& folder, [[maybe_unused]] const std::string& size)
      : folder_(folder) {
    std::filesystem::create_directories(folder);
#ifndef _WIN32
    mounted_ = mount("vl-small", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     ("size=" + size).c_str()) == 0;
#endif
  }
  ~SmallDisk() {
#ifndef _WIN32
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
#endif
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const {
    return mounted_;
  }
  // From now on nothing can be written to it.
  bool MakeReadOnly() const {
#ifdef _WIN32
    return false;
#else
    return mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
#endif
  }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace vl::test
