// pdfkonv text / words / fields / key: what the parser reads from one PDF
// (or, for text, the rendering of an e-document's XML file).

#include <algorithm>
#include <string>

#include "cli/CliCommand.h"
#include "cli/CliParser.h"
#include "cli/Commands.h"
#include "parser/UPDFParser.h"
#include "util/CodePage.h"
#include "util/Folders.h"
#include "util/Settings.h"
#include "util/TextUtils.h"

namespace kv::cli {
namespace {

// Loads the one FILE argument; reports bad usage or a file that does not open.
int LoadOrFail(TCliContext& c, const char* usage, TPDFParser& parser) {
  if (c.Args.size() != 1) {
    c.Error(std::string("Aufruf: pdfkonv ") + usage);
    return ExitUsage;
  }
  // Opened once first, so that a file the user may not read or that is no
  // file at all is named as such rather than as a damaged PDF.
  TFileStream::Open(c.Args[0], fmOpenRead | fmShareDenyNone);
  if (c.TimeLimitSeconds >= 0) parser.TimeLimitSeconds = c.TimeLimitSeconds;
  parser.LoadDocument(c.Args[0]);
  if (!parser.DocumentOpened) {
    c.Error("\"" + c.Args[0] + "\": " + parser.LoadError);
    return ExitFailure;
  }
  // What kept an e-document's lines from the transfer; the rest was read.
  if (!parser.EDocumentMessage.empty()) {
    TStringList notes;
    notes.SetText(parser.EDocumentMessage);
    for (const std::string& note : notes.Strings) c.Error("Warnung: " + note);
  }
  if (parser.LoadError.empty()) return ExitOk;
  // A document that opened but gave nothing, for a reason the engine gave,
  // failed all the same.
  const bool nothingRead =
      parser.FormFields.Strings.empty() &&
      std::all_of(parser.TextLines.Strings.begin(), parser.TextLines.Strings.end(),
                  [](const std::string& line) { return line.empty(); });
  TStringList warnings;
  warnings.SetText(parser.LoadError);
  for (const std::string& warning : warnings.Strings)
    c.Error("\"" + c.Args[0] + "\": Warnung: " + warning);
  return nothingRead ? ExitFailure : ExitOk;
}

const TCliCommand textCommand{
    "text", "text FILE",
    "schreibt den Seitentext des PDF, genau wie er in die Zwischenablage kommt (Zeilen mit CR "
    "LF); für eine XML-Datei (E-Rechnung, E-Bestellung) deren lesbare Darstellung",
    [](TCliContext& c) {
      TPDFParser parser(PdfEngineFor(c));
      parser.FindTable = false;  // the text alone is written
      int code = LoadOrFail(c, "text FILE", parser);
      if (code != ExitOk) return code;
      // TextLines.Text(), written in pieces rather than as one more copy.
      std::string chunk;
      for (const std::string& line : parser.TextLines.Strings) {
        chunk += line;
        chunk += "\r\n";
        if (chunk.size() >= 65536) {
          c.Out(chunk);
          chunk.clear();
        }
      }
      c.Out(chunk);
      return code;
    }};

const TCliCommand wordsCommand{
    "words", "words FILE",
    "schreibt die Wörter des Seitentexts mit ihren Rechtecken, je Zeile Seite, links, oben, "
    "rechts, unten (in Punkt von der linken oberen Ecke der Seite) und das Wort",
    [](TCliContext& c) {
      TPDFParser parser(PdfEngineFor(c));
      int code = LoadOrFail(c, "words FILE", parser);
      if (code != ExitOk) return code;
      std::string chunk;
      for (size_t page = 0; page < parser.PageWords().size(); ++page)
        for (const TPdfWord& word : parser.PageWords()[page].Words) {
          chunk += std::to_string(page + 1);
          for (float at : {word.Left, word.Top, word.Right, word.Bottom})
            chunk += " " + FormatFixed(at, 2);
          chunk += " " + WideToAnsi(word.Text) + "\n";
          if (chunk.size() >= 65536) {
            c.Out(chunk);
            chunk.clear();
          }
        }
      c.Out(chunk);
      return code;
    }};

const TCliCommand fieldsCommand{"fields", "fields FILE",
                                "schreibt die Formularfelder des PDF, je Zeile Titel=Wert",
                                [](TCliContext& c) {
                                  TPDFParser parser(PdfEngineFor(c));
                                  parser.ReadPageText = false;  // the entries do not depend on it
                                  int code = LoadOrFail(c, "fields FILE", parser);
                                  if (code != ExitOk) return code;
                                  std::string out;
                                  for (const std::string& entry : parser.FormFields.Strings) {
                                    out += entry;  // a CR inside a value stays as it is
                                    out += '\n';
                                  }
                                  c.Out(out);
                                  return code;
                                }};

const TCliCommand keyCommand{
    "key", "key FILE",
    "schreibt den Layout-Schlüssel des Formulars und den Namen seiner Zuweisungsdatei",
    [](TCliContext& c) {
      TPDFParser parser(PdfEngineFor(c));
      parser.ReadPageText = false;
      int code = LoadOrFail(c, "key FILE", parser);
      if (code == ExitOk)
        c.Out(std::to_string(parser.LayoutKey()) + "\n" + parser.AssignmentFileName + "\n");
      return code;
    }};

const TCliCommand tableCommand{
    "table", "table FILE",
    "schreibt die Kopfzeile der Tabelle im Seitentext und je Position Menge, Einheit, Text und "
    "Preis (durch Tabulatoren getrennt), wie sie in die Bestellzeilen kämen; liest nur den "
    "Seitentext mit den Stellen seiner Wörter und erkennt die Spalten an ihren Überschriften",
    [](TCliContext& c) {
      TPDFParser parser(PdfEngineFor(c));
      int code = LoadOrFail(c, "table FILE", parser);
      if (code != ExitOk) return code;
      // The page text alone, whatever an embedded e-document or a stored
      // layout would make of it.
      const TTable table = ReadTable(parser.PageLines(), parser.PageWords());
      if (!table.Found()) {
        c.Error("\"" + c.Args[0] + "\": " +
                Utf8ToAnsi("Der Seitentext enthält keine Tabelle (keine Kopfzeile mit Menge, "
                           "Bezeichnung und Preis)."));
        return ExitFailure;
      }
      // Read as a transfer reads them: the document's decimal mark, prices
      // from line totals, discounts and price units.
      std::string out = Trim(table.HeaderLine) + "\n";
      for (const TOrderRow& row : TableRows(table))
        out += row.Quantity.Text + "\t" + row.Unit + "\t" + row.Text.Text + "\t" + row.Price.Text +
               "\n";
      c.Out(out);
      if (!table.Rows.empty()) return ExitOk;
      c.Error("\"" + c.Args[0] +
              "\": " + Utf8ToAnsi("Unter der Kopfzeile der Tabelle steht keine Position."));
      return ExitFailure;
    }};

}  // namespace

std::vector<TCliCommand> PdfCommands() {
  return {textCommand, wordsCommand, fieldsCommand, keyCommand, tableCommand};
}

}  // namespace kv::cli
