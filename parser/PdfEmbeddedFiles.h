#pragma once
// The embedded files of a document opened by poppler, for the poppler engine.

#include <string>
#include <vector>

#include "parser/IPdfEngine.h"

class PDFDoc;

namespace kv {

// Reads the files as IPdfEngine::EmbeddedFiles describes; what was left out
// is added to warnings, one text each.
std::vector<TPdfEmbeddedFile> ReadEmbeddedFiles(PDFDoc& doc, std::vector<std::u16string>& warnings);

}  // namespace kv
