#pragma once
// pdfkonv run in this process, its exit code and what it wrote.

#include <sstream>
#include <string>
#include <vector>

#include "cli/CliCommand.h"

namespace kv::test {

struct TCliRun {
  int Code;
  std::string Out, Err;
};

inline TCliRun RunPdfkonv(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = cli::RunCli(args, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace kv::test
