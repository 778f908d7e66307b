// Makes vlinstall-cli's manual page at build time: the page's template with its COMMANDS section
// made from the table that prints --help, so the two never disagree.
#include <iostream>
#include <string>

#include "Commands.h"
#include "WholeFile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vl_manpage TEMPLATE OUTPUT\n";
    return 2;
  }
  std::string page;
  std::string error = vl::ReadFileWhole(argv[1], page);
  const std::string marker = ".\\\" COMMANDS SECTION\n";
  const std::size_t at = page.find(marker);
  if (error.empty() && at == std::string::npos)
    error = std::string(argv[1]) + ": no line \".\\\" COMMANDS SECTION\" to replace";
  if (error.empty()) {
    page.replace(at, marker.size(), vl::cli::ManPageCommands());
    error = vl::WriteFileWhole(argv[2], page);
  }
  if (error.empty()) return 0;
  std::cerr << "vl_manpage: " << error << "\n";
  return 1;
}
