#pragma once
// The reader's restriction of itself once the file is open and poppler is
// set up. One implementation per platform.

#include <string>

namespace kv {

// False with the reason when the restriction cannot be put in place; the
// reader then reads nothing.
bool RestrictReader(std::string& error);

}  // namespace kv
