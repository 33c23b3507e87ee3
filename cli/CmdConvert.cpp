// pdfkonv convert: the transfer buttons' conversion without a window. The
// import document goes to standard output (or a file); with --send it also
// goes to Korvesta exactly as the button sends it.
//   convert [--dbpath DIR] [--taxh TEXT] [--send] [--out FILE] FILE

#include <exception>
#include <string>

#include "cli/CliCommand.h"
#include "parser/UPDFParser.h"

namespace kv::cli {
namespace {

constexpr const char* Usage = "convert [--dbpath DIR] [--taxh TEXT] [--send] [--out FILE] FILE";

int Convert(TCliContext& c) {
  std::string file, outFile, dbPath, taxh;
  bool haveDbPath = false, haveTaxh = false, send = false, bad = false;
  for (size_t i = 0; i < c.Args.size(); ++i) {
    const std::string& a = c.Args[i];
    const bool hasValue = i + 1 < c.Args.size();
    if (a == "--send") {
      send = true;
    } else if (a == "--dbpath" && hasValue) {
      dbPath = c.Args[++i];
      haveDbPath = true;
    } else if (a == "--taxh" && hasValue) {
      taxh = c.Args[++i];
      haveTaxh = true;
    } else if (a == "--out" && hasValue) {
      outFile = c.Args[++i];
      bad = bad || outFile.empty();
    } else if (file.empty() && !a.empty() && a.rfind("--", 0) != 0) {
      file = a;
    } else {
      bad = true;
    }
  }
  if (bad || file.empty()) {
    c.Error(std::string("Aufruf: pdfkonv ") + Usage);
    return ExitUsage;
  }

  TPDFParser parser;
  parser.ReadPageText = false;  // the lines come from the form alone
  const THostLink korvesta = THostLink::Korvesta();
  parser.Host.ReadSetting = [&](const std::string& name) {
    return haveTaxh && name == "TAXH" ? taxh : korvesta.ReadSetting(name);
  };
  if (!send) parser.Host.Write = nullptr;
  parser.AssignmentFolder =
      TPDFParser::AssignmentFolderFor(haveDbPath ? dbPath : parser.ReadHostSetting("DBPATH"));

  parser.LoadDocument(file);
  if (!parser.DocumentOpened) {
    c.Error("\"" + file + "\": " + parser.LoadError);
    return ExitFailure;
  }
  if (!parser.LoadError.empty()) c.Error("\"" + file + "\": Warnung: " + parser.LoadError);
  if (!parser.Assignment) {
    c.Error("\"" + file + "\": F\xFCr dieses Formular ist keine Zuweisung gespeichert (" +
            (parser.AssignmentFileName.empty()
                 ? std::string("kein Schl\xFCssel")
                 : parser.AssignmentFolder + parser.AssignmentFileName) +
            "); das Dokument enth\xE4lt keine Zeilen.");
  }

  // Bit 2 asks for the text; whether it reaches Korvesta is up to the host
  // link, which sends nothing without --send.
  TTransferOptions options = outFile.empty() || send ? TransferSendToHost : 0;
  if (!outFile.empty()) {
    options |= TransferWriteFile;
    parser.TransferFileName = outFile;
  }
  try {
    parser.ConvertAndTransfer({}, "PDF", options, 1);
  } catch (const std::exception& e) {
    c.Error(e.what());
    return ExitFailure;
  }
  // UTF-8 JSON as it is, whatever --utf8 says.
  if (outFile.empty()) *c.OutStream << parser.TransferredText << "\n";
  return ExitOk;
}

const TCliRegistrar convertCommand{TCliCommand{
    "convert", Usage,
    "schreibt das Importdokument der zugewiesenen Formularfelder (JSON); --send übergibt es "
    "wie \"Nur übernehmen\" an Korvesta",
    Convert}};

}  // namespace
}  // namespace kv::cli
