#pragma once
// The embedded files of a document opened by poppler, for the poppler engine.

#include <string>
#include <vector>

#include "pdf/IPdfEngine.h"

class PDFDoc;

namespace kv {

// Reads the files as IPdfEngine::EmbeddedFiles describes, but only those
// that may hold an e-document (named .xml or starting like XML): the others
// are left out without a word and count against no bound. Files with a
// standard e-document name are decoded first and reached past the bounds on
// the number of files and tree nodes; a file left out for a bound is named
// in its warning. What was left out is added to warnings, one text each.
std::vector<TPdfEmbeddedFile> ReadEmbeddedFiles(PDFDoc& doc, std::vector<std::u16string>& warnings);

}  // namespace kv
