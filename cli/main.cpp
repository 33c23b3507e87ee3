/*
 * Hands the arguments after the program name to RunCli and returns its exit code once standard
 * output is flushed.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/CliCommand.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = kv::cli::RunCli(args, std::cout, std::cerr);
  std::cout.flush();
  return code;
}
