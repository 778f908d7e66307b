#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vl::cli {

// `history certificate`: every seat of the test list with its latest result in the history.
// `args` are the arguments after "certificate".
int RunHistoryCertificate(const std::vector<std::string>& args, std::ostream& out,
                          std::ostream& err);

}  // namespace vl::cli
