#pragma once
// The PDF engine a command reads with: the reader process, or poppler in
// this process when --in-process was given.

#include "cli/CliCommand.h"
#include "pdf/IPdfEngine.h"

namespace kv::cli {

inline TPdfEngineFactory PdfEngineFor(const TCliContext& c) {
  return c.InProcess ? TPdfEngineFactory(CreateInProcessPdfEngine)
                     : TPdfEngineFactory(CreateDefaultPdfEngine);
}

}  // namespace kv::cli
