// The byte helpers of the IPC tests, the same on every platform.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "IpcTestSupport.h"

namespace kv::test {

// Each byte becomes two uppercase hex digits and a blank, so "AB" gives "41 42"; the trailing
// blank is removed, and empty input gives an empty string.
std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// Every character that is not a hex digit is dropped, so any separator works, and a lone digit
// left at the end is ignored because only full pairs are converted.
std::string Bytes(std::string_view hex) {
  std::string out;
  std::string digits;
  for (char c : hex)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Little-endian: pass i takes bits 8i to 8i+7, so 1 gives "01 00 00 00 00 00 00 00" and -1 gives
// eight FF bytes.
std::string Int64Bytes(int64_t value) {
  std::string out;
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<char>(static_cast<uint64_t>(value) >> (8 * i)));
  return out;
}

}  // namespace kv::test
