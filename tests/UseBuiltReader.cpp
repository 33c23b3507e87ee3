// Test programs lie beside no reader program: they read PDFs with the one of
// this build, unless the caller names another.

#include <stdlib.h>

namespace {
const bool ReaderNamed = (::setenv("PDFKONV_READER", KV_READER_PATH, 0), true);
}  // namespace
