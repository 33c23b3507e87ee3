// pdfkonv suggest: the assignment the panel's "Vorschlag" fills in, as the
// JSON text of an assignment file; with --near the stored assignment of a
// similar layout that the strip offers.
//   suggest [--near] [--dbpath DIR] FILE

#include <string>

#include "cli/CliCommand.h"
#include "cli/CliParser.h"
#include "cli/Commands.h"
#include "json/UKVJSON.h"
#include "parser/UPDFParser.h"
#include "util/CodePage.h"

namespace kv::cli {
namespace {

constexpr const char* Usage = "suggest [--near] [--dbpath DIR] FILE";

int Suggest(TCliContext& c) {
  std::string file, dbPath;
  bool near = false, haveDbPath = false, bad = false;
  for (size_t i = 0; i < c.Args.size(); ++i) {
    const std::string& a = c.Args[i];
    if (a == "--near") {
      near = true;
    } else if (a == "--dbpath" && i + 1 < c.Args.size()) {
      dbPath = c.Args[++i];
      haveDbPath = true;
    } else if (file.empty() && !a.empty() && a.rfind("--", 0) != 0) {
      file = a;
    } else {
      bad = true;
    }
  }
  if (bad || file.empty() || (haveDbPath && !near)) {
    c.Error(std::string("Aufruf: pdfkonv ") + Usage);
    return ExitUsage;
  }

  TPDFParser parser(PdfEngineFor(c));
  parser.ReadPageText = false;
  if (near) {
    parser.AssignmentFolder =
        TPDFParser::AssignmentFolderFor(haveDbPath ? dbPath : parser.ReadHostSetting("DBPATH"));
  }
  parser.LoadDocument(file);
  if (!parser.DocumentOpened) {
    c.Error("\"" + file + "\": " + parser.LoadError);
    return ExitFailure;
  }
  if (!parser.LoadError.empty()) c.Error("\"" + file + "\": Warnung: " + parser.LoadError);

  if (near) {
    if (parser.AssignmentFound) {
      c.Error("\"" + file + "\": Dieses Formular hat eine eigene Zuweisung (" +
              parser.AssignmentFileName + ").");
    } else if (!parser.NearAssignment) {
      c.Error("\"" + file + "\": " + Utf8ToAnsi("Keine ähnliche Zuweisung gefunden."));
    } else {
      // The file name is text of the code page, the JSON text UTF-8 already.
      c.Out(parser.NearAssignmentFile + "\n");
      c.OutBytes(TKVJSONText::ToText(parser.NearAssignment.get()) + "\n");
    }
    return ExitOk;
  }
  const TColumns suggestion = parser.Suggestion();
  if (suggestion.Empty())
    c.Error("\"" + file + "\": Kein Vorschlag: Namen und Lage der Formularfelder lassen keine " +
            "Bestellzeilen erkennen.");
  TKVJSON columns;
  StoreColumns(columns, suggestion);
  c.OutBytes(TKVJSONText::ToText(&columns) + "\n");
  return ExitOk;
}

const TCliCommand suggestCommand{
    "suggest", Usage,
    "schreibt die vorgeschlagene Zuweisung (wie \"Vorschlag\") als JSON; --near die gespeicherte "
    "Zuweisung eines ähnlichen Formulars",
    Suggest};

}  // namespace

TCliCommand SuggestCommand() {
  return suggestCommand;
}

}  // namespace kv::cli
