#pragma once
// The preview's rows as data: what the window's "Vorschau" shows and what
// pdfkonv's check prints, for the rows of a form or table and for the lines
// of an e-document. Per cell the text as sent, what the preview shows in its
// place and why; the totals count as the transfer's question counts, so that
// the preview, the check's exit code and the question agree. Texts are in
// the process code page.

#include <string>
#include <string_view>
#include <vector>

#include "edoc/EDocRows.h"
#include "parser/UOrderLineRules.h"
#include "parser/UPrintedLines.h"

namespace kv {

enum class TPreviewColumn { Quantity, Unit, Number, DeliverNumber, Text, Price, TaxRate };

// "Menge", "Einheit", "Art.-Nr.", "Lief.-Art.-Nr.", "Text", "Preis", "Steuersatz".
std::string PreviewHeading(TPreviewColumn column);

// Why a value does not go as the source holds it.
enum class TPreviewFlag {
  None,
  Unreadable,  // no number, or a text that cannot be read: sent empty
  Ambiguous,   // a number the document's decimal mark does not decide: sent empty
  Missing,     // the column's title names no form field: sent empty
  Replaced,    // characters the code page cannot hold go as "?"
};

struct TPreviewCell {
  std::string Text;  // what the line member gets
  // The value for reading people: amounts in German form (1.250,00; prices
  // with at least two decimals) whatever the locale; empty where nothing is
  // sent.
  std::string Display;
  std::string Shown;  // what the preview shows: Display, or why there is none
  TPreviewFlag Flag = TPreviewFlag::None;
  // Marked: shown as a value that goes otherwise than written. Counted: one
  // of the values the transfer asks about. Korvesta's unreadable tax rate of
  // a form or table is marked but not counted; an unreadable value in a row
  // that gives no line is neither, since nothing of that row is sent.
  bool Marked = false;
  bool Counted = false;
  std::string Tip;  // the reason, or the field and its value; may be empty
};

struct TPreviewRow {
  bool GivesLine = true;
  std::vector<TPreviewCell> Cells;  // one per column, in the preview's order
  // The check's notes: "Menge: Nicht als Zahl lesbar: 5 Stk (Feld Menge2)",
  // joined by "; "; empty for a row without a reason.
  std::string Notes;
};

struct TPreview {
  std::vector<TPreviewColumn> Columns;
  std::vector<TPreviewRow> Rows;
  int Lines = 0;  // the rows that give a line
  // The values the transfer's question counts. An e-document's text that
  // cannot be read and whose row also had characters replaced counts twice,
  // as the transfer counts it, in one cell.
  int Flagged = 0;
  std::string SumCheck;  // the sum check line, else empty
  // Notes on the whole document ("Preis aus Gesamtbetrag ÷ Menge") and the
  // table's columns in use, each a line; may be empty.
  std::vector<std::string> Notes;

  // The position of a column, or -1 when the preview has none.
  int ColumnOf(TPreviewColumn column) const;
};

// A form's or a table's rows with Korvesta's tax rate for rows without
// their own; a unit and an article number column only when a row has one.
// table: the notes name the values' columns, not fields.
TPreview PreviewOf(const std::vector<TOrderRow>& rows, const TOrderValue& taxRate,
                   bool table = false);
// The same with the document's notes and sum check.
TPreview PreviewOf(const TPrintedLines& lines, const TOrderValue& taxRate, bool table = false);
// An e-document's lines, each of which gives a line, and its sum check text.
TPreview PreviewOf(const std::vector<TEDocRow>& rows, std::string_view sumCheck);

}  // namespace kv
