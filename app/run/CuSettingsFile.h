#pragma once

#include <filesystem>
#include <string>

#include "commthrd.h"

namespace vl {

// The CU settings records of the link, one file per CU serial ("CuSnapshot-00123456.txt") in the
// folder of the program's settings, so that the window program and vlinstall-cli find each
// other's. Written whole or not at all.
class CuSettingsFile final : public CuSettingsKeeper {
 public:
  explicit CuSettingsFile(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::optional<CuSettingsRecord> Load(std::uint32_t serial) override;
  std::string Save(const CuSettingsRecord& record) override;
  void Forget(std::uint32_t serial) override;

  std::filesystem::path PathOf(std::uint32_t serial) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace vl
