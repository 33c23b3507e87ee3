#pragma once
// The reader's restriction of itself once the file is open and poppler is
// set up. One implementation per platform.

#include <string>

namespace kv {

// False with the reason when the restriction cannot be put in place; the
// reader then reads nothing.
bool RestrictReader(std::string& error);

// Before anything of the file is parsed: the reader may from now on only
// read the PDF at `pdfPath` (none when empty), poppler's data and the fonts
// with fontconfig's configuration and caches, so that no name in the file
// reaches any other file. Where the system offers no such confinement it is
// skipped and true; false with the reason when it is offered but fails.
bool ConfineReaderFiles(const std::string& pdfPath, std::string& why);

}  // namespace kv
