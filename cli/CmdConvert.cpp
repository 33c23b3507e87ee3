// pdfkonv convert: the transfer buttons' conversion without a window. The
// import document goes to standard output (or a file); with --send it also
// goes to Korvesta exactly as the button sends it.
//   convert [--dbpath DIR] [--taxh TEXT] [--send [--trotzdem]] [--out FILE] [--check] FILE
// --check prints the preview's table and the sum check instead and exits 3
// when the transfer would ask about a value, gross prices, the sum or an
// e-document's currency, so that a script can stop before sending. FILE is a PDF or the
// XML of an e-document; an e-document's lines go before the form's, the
// form's before those of the table in the page text. --send asks nothing:
// where the window would ask, it sends nothing and exits 3, unless
// --trotzdem; it exits 0 only when Korvesta received the lines (5: not
// received, 6: not confirmed).

#include <algorithm>
#include <exception>
#include <string>

#include "cli/CliCommand.h"
#include "cli/CliParser.h"
#include "cli/Commands.h"
#include "parser/UPDFParser.h"
#include "session/PreviewRows.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/Settings.h"

namespace kv::cli {
namespace {

constexpr const char* Usage =
    "convert [--dbpath DIR] [--taxh TEXT] [--send [--trotzdem]] [--out FILE] [--check] FILE";
// A check or value question stands (sum, values, currency, unreadable
// e-document); Korvesta did not receive the lines; it did not confirm them.
constexpr int ExitFlagged = 3;
constexpr int ExitNotReceived = 5;
constexpr int ExitUnconfirmed = 6;

// The check's heading of a column: the preview's, but scripts know the
// article number as "Nummer".
std::string CheckHeading(TPreviewColumn column) {
  return column == TPreviewColumn::Number ? "Nummer" : PreviewHeading(column);
}

// The preview's rows as people read them (amounts in German form),
// tab-separated with their notes, then the document's notes and the sum
// check.
std::string CheckTable(const TPreview& preview) {
  std::string out = "Zeile";
  for (const TPreviewColumn column : preview.Columns) out += "\t" + CheckHeading(column);
  out += "\tHinweise\n";
  int number = 0;
  for (const TPreviewRow& row : preview.Rows) {
    out += std::to_string(++number);
    for (const TPreviewCell& cell : row.Cells) out += "\t" + cell.Display;
    out += "\t" + row.Notes + "\n";
  }
  for (const std::string& note : preview.Notes) out += note + "\n";
  if (!preview.SumCheck.empty()) out += preview.SumCheck + "\n";
  return out;
}

// The form's or table's rows as the preview shows them, written when
// `write`; true when the transfer would ask about a value, gross prices or
// the sum.
bool WriteCheck(TCliContext& c, TPDFParser& parser, const std::string& tax, bool write = true) {
  const TPrintedLines lines = parser.FormOrTableLines();
  const TPreview preview = PreviewOf(lines, TaxRateOf(tax, DecimalSeparator()),
                                     parser.LineSource() == TPDFParser::TLineSource::Table);
  if (write) {
    c.Out(CheckTable(preview));
  } else if (lines.Sum.Flagged()) {
    c.Error(lines.Sum.Text);
  }
  return preview.Flagged > 0 || lines.GrossPrices || lines.Sum.Flagged();
}

// The e-document's rows as the preview shows them, with unit and number, then
// the sum check, written when `write`; true when the transfer would ask about
// a value, the sum differs or cannot be checked, or the amounts are in
// another currency.
bool WriteEDocumentCheck(TCliContext& c, TPDFParser& parser, const std::string& tax,
                         bool write = true) {
  const TEDocument& doc = *parser.EDocument;
  const TEDocSumCheck sum = SumCheckOf(doc);
  const TPreview preview = PreviewOf(parser.EDocumentOrderRows(tax), sum.Text);
  if (write) {
    c.Out(CheckTable(preview));
  } else if (sum.Flagged()) {
    c.Error(sum.Text);
  }
  return preview.Flagged > 0 || sum.Flagged() || doc.ForeignCurrency();
}

int Convert(TCliContext& c) {
  std::string file, outFile, dbPath, taxh;
  bool haveDbPath = false, haveTaxh = false, send = false, check = false, anyway = false,
       bad = false;
  for (size_t i = 0; i < c.Args.size(); ++i) {
    const std::string& a = c.Args[i];
    const bool hasValue = i + 1 < c.Args.size();
    if (a == "--send") {
      send = true;
    } else if (a == "--check") {
      check = true;
    } else if (a == "--trotzdem") {
      anyway = true;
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
  if (bad || file.empty() || (check && (send || !outFile.empty())) || (anyway && !send)) {
    c.Error(std::string("Aufruf: pdfkonv ") + Usage);
    return ExitUsage;
  }

  TPDFParser parser(PdfEngineFor(c));
  const THostLink korvesta = THostLink::Korvesta();
  parser.Host.ReadSetting = [&](const std::string& name) {
    return haveTaxh && name == "TAXH" ? taxh : korvesta.ReadSetting(name);
  };
  if (!send) parser.Host.Write = nullptr;
  parser.AssignmentFolder =
      TPDFParser::AssignmentFolderFor(haveDbPath ? dbPath : parser.ReadHostSetting("DBPATH"));

  // One load: the fields, the page text (a form's printed total, the table)
  // and the e-document.
  parser.LoadDocument(file);
  if (!parser.DocumentOpened) {
    c.Error("\"" + file + "\": " + parser.LoadError);
    return ExitFailure;
  }
  const bool fromTable = parser.LineSource() == TPDFParser::TLineSource::Table;
  if (!parser.LoadError.empty()) c.Error("\"" + file + "\": Warnung: " + parser.LoadError);
  if (parser.EDocument) {
    const TEDocument& doc = *parser.EDocument;
    if (doc.CreditNote || (!parser.EDocumentGivesLines() && !parser.Assignment && !fromTable)) {
      c.Error(parser.EDocumentMessage);
      return ExitFailure;
    }
    if (parser.EDocumentGivesLines()) {
      if (doc.ForeignCurrency())
        c.Error("\"" + file + "\": " + Utf8ToAnsi("Beträge in ") + doc.Currency +
                Utf8ToAnsi(" (ohne Umrechnung übernommen)"));
      if (check)
        return WriteEDocumentCheck(c, parser, parser.ReadHostSetting("TAXH")) ? ExitFlagged
                                                                              : ExitOk;
      if (send && !anyway &&
          WriteEDocumentCheck(c, parser, parser.ReadHostSetting("TAXH"), false)) {
        c.Error("\"" + file + "\": nichts gesendet: eine Frage steht (--trotzdem sendet dennoch)");
        return ExitFlagged;
      }
    } else {
      // A document without lines of its own: the form's assignment or the
      // table gives them.
      c.Error(parser.EDocumentMessage);
    }
  } else if (parser.EDocumentUnreadable) {
    c.Error("\"" + file + "\": Die E-Rechnung im PDF ist nicht lesbar: " + parser.EDocumentMessage);
  } else if (!parser.EDocumentMessage.empty()) {
    c.Error(parser.EDocumentMessage);
  }
  for (const std::string* problem : {&parser.AssignmentProblem, &parser.TableProblem})
    if (!problem->empty()) c.Error("\"" + file + "\": " + *problem);
  // Another source stands in for an e-document that could not be read: the
  // window asks, a script is told.
  const bool unreadableEDocument = parser.EDocumentUnreadable && !parser.EDocumentGivesLines();
  if (fromTable) {
    c.Error("\"" + file + "\": " + TableFoundText(parser.Table));
  } else if (!parser.EDocumentGivesLines() && !parser.Assignment) {
    c.Error(
        "\"" + file + "\": " + Utf8ToAnsi("Für dieses Formular ist keine Zuweisung gespeichert (") +
        (parser.AssignmentFileName.empty() ? Utf8ToAnsi("kein Schlüssel")
                                           : parser.AssignmentFolder + parser.AssignmentFileName) +
        Utf8ToAnsi("); das Dokument enthält keine Zeilen."));
  }

  if (check) {
    return WriteCheck(c, parser, parser.ReadHostSetting("TAXH")) || unreadableEDocument
               ? ExitFlagged
               : ExitOk;
  }
  if (send && !anyway && !parser.EDocumentGivesLines() &&
      (unreadableEDocument || WriteCheck(c, parser, parser.ReadHostSetting("TAXH"), false))) {
    c.Error("\"" + file + "\": nichts gesendet: eine Frage steht (--trotzdem sendet dennoch)");
    return ExitFlagged;
  }

  // Bit 2 asks for the text; whether it reaches Korvesta is up to the host
  // link, which sends nothing without --send.
  TTransferOptions options = outFile.empty() || send ? TransferSendToHost : 0;
  if (!outFile.empty()) {
    options |= TransferWriteFile;
    parser.TransferFileName = outFile;
  }
  TDeliveryResult delivery;
  try {
    delivery = parser.ConvertAndTransfer({}, "PDF", options, 1);
  } catch (const EInOutError& e) {
    c.Error(FileErrorText(e));
    return ExitFailure;
  } catch (const std::exception& e) {
    c.Error(e.what());
    return ExitFailure;
  }
  // UTF-8 JSON as it is, whatever --utf8 says.
  if (outFile.empty()) *c.OutStream << parser.TransferredText << "\n";
  if (!send) return ExitOk;
  switch (delivery.Delivery) {
    case TDelivery::Delivered:
      return ExitOk;
    case TDelivery::NotSent:
      c.Error(NotReceivedText(delivery.Reason));
      return ExitNotReceived;
    case TDelivery::Unconfirmed:
      c.Error(UnconfirmedDeliveryText());
      return ExitUnconfirmed;
  }
  return ExitOk;
}

const TCliCommand convertCommand{
    "convert", Usage,
    "schreibt das Importdokument der Positionen einer E-Rechnung/E-Bestellung (PDF oder XML), "
    "sonst der zugewiesenen Formularfelder, sonst der Tabelle im Seitentext als JSON; --send "
    "übergibt es "
    "wie \"Nur übernehmen\" an Korvesta; --check zeigt stattdessen die Zeilen als Tabelle "
    "mit der Summenprüfung (Exit-Code 3, wenn ein Wert nicht lesbar oder mehrdeutig ist, die "
    "Summe abweicht oder nicht prüfbar ist, die Preise Bruttopreise sind, die Beträge einer "
    "E-Rechnung nicht in EUR sind oder die E-Rechnung im PDF nicht lesbar ist); --send sendet in "
    "diesen Fällen nichts (Exit-Code 3), außer mit --trotzdem, und endet "
    "mit 5, wenn Korvesta die Zeilen nicht erhalten hat, mit 6, wenn der Empfang nicht "
    "bestätigt ist",
    Convert};

}  // namespace

TCliCommand ConvertCommand() {
  return convertCommand;
}

}  // namespace kv::cli
