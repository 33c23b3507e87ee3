// pdfkonv xml: the e-document embedded in a PDF, byte for byte.

#include <string>

#include "cli/CliCommand.h"
#include "cli/CliParser.h"
#include "cli/Commands.h"
#include "parser/UPDFParser.h"
#include "util/CodePage.h"
#include "util/Folders.h"

namespace kv::cli {
namespace {

constexpr const char* Usage = "xml FILE";

// Takes exactly one argument, the PDF. It writes the embedded e-document's bytes to stdout.
int WriteXml(TCliContext& c) {
  if (c.Args.size() != 1) {
    c.Error(std::string("Aufruf: pdfkonv ") + Usage);
    return ExitUsage;
  }
  const std::string& file = c.Args[0];
  TFileStream::Open(file, fmOpenRead | fmShareDenyNone);
  TPDFParser parser(PdfEngineFor(c));
  // Only the embedded document is needed, so page text is skipped.
  parser.ReadPageText = false;
  parser.LoadDocument(file);
  if (!parser.DocumentOpened) {
    c.Error("\"" + file + "\": " + parser.LoadError);
    return ExitFailure;
  }
  // An XML file given directly is refused, because this command only extracts what a PDF embeds.
  if (parser.XmlFile) {
    c.Error("\"" + file + "\": " + Utf8ToAnsi("ist selbst eine XML-Datei, kein PDF"));
    return ExitFailure;
  }
  if (!parser.EDocument) {
    // The load warning and the parser's message come first, so the last stderr line always states
    // that no e-document was found.
    if (!parser.LoadError.empty()) c.Error("\"" + file + "\": Warnung: " + parser.LoadError);
    if (!parser.EDocumentMessage.empty()) c.Error(parser.EDocumentMessage);
    c.Error("\"" + file +
            "\": " + Utf8ToAnsi("Das PDF enthält keine E-Rechnung und keine E-Bestellung."));
    return ExitFailure;
  }
  // The bytes as they are, whatever --utf8 says.
  c.OutStream->write(parser.EDocumentBytes.data(),
                     static_cast<std::streamsize>(parser.EDocumentBytes.size()));
  // Reached only after the bytes were written, even when they are empty.
  return ExitOk;
}

const TCliCommand xmlCommand{
    "xml", Usage, "schreibt die im PDF eingebettete E-Rechnung oder E-Bestellung unverändert (XML)",
    WriteXml};

}  // namespace

TCliCommand XmlCommand() {
  return xmlCommand;
}

}  // namespace kv::cli
