/*
 * Checks shared by both transports that turn a pipe path into the pipe's own name.
 */
#include "ipc/PipeTransport.h"

#include <string_view>

namespace kv {

bool LocalPipeNameOf(const std::string& pipePath, std::string& name) {
  constexpr std::string_view prefix = "\\\\.\\pipe\\";
  if (!pipePath.starts_with(prefix)) return false;
  // For "\\.\pipe\" alone the name is empty, which both transports report as no server.
  name = pipePath.substr(prefix.size());
  return true;
}

bool IsUnsafePipeName(const std::string& name) {
  return name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
         name.find('\0') != std::string::npos;
}

}  // namespace kv
