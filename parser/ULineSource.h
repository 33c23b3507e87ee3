#pragma once
// Where a transfer takes a document's order lines from, and the rows each
// source gives: the e-document, else the stored assignment over the form's
// fields, else the table of the page text. Works on what a load left (the
// parser's members, seen through TLineSources); reads no file and asks
// Korvesta nothing: its tax rate text is the caller's. No Qt.

#include <string>
#include <vector>

#include "edoc/EDocRows.h"
#include "edoc/EDocument.h"
#include "json/UKVJSON.h"
#include "parser/UColumns.h"
#include "parser/UOrderLineRules.h"
#include "parser/UPrintedLines.h"
#include "parser/UTableRows.h"
#include "util/StringList.h"

namespace kv {

// The first source that gives some lines. A stored assignment that gives
// none is still the source when the table has no rows either (it sends no
// line).
enum class TLineSource { None, EDocument, Assignment, Table };

// The current document's sources, owned by the parser; valid while it is
// unchanged.
struct TLineSources {
  const TEDocument* EDocument = nullptr;  // none without one
  TKVJSON* Assignment = nullptr;          // the layout's stored assignment, or none
  const TStringList& FormFields;          // "title=value" per form field
  const TTable& Table;                    // the table of the page text (not Found() without)
  const TPrintedPage& FormPage;           // the form's page text: its total, its language
};

// Whether a transfer sends the e-document's lines: it gives some and is no
// credit note; the form assignment is ignored then.
inline bool EDocumentGivesLines(const TEDocument* document) {
  return document && !document->CreditNote && !document->Lines.empty();
}
// Whether the stored assignment gives a line for this form.
bool AssignmentGivesLines(const TLineSources& sources);
// Whether the columns are the table's: it names them (it has rows, or the
// user chose its columns) and neither the e-document nor the form gives
// lines.
bool TableGivesColumns(const TLineSources& sources);
TLineSource LineSourceOf(const TLineSources& sources);

// The rows an assignment gives for these form fields, value by value, read
// and checked against what the form's page prints.
TPrintedLines AssignmentLines(const TStringList& formFields, TKVJSON& assignment,
                              const TPrintedPage& page);
// The same as the form holds them, numbers not read.
std::vector<TOrderRow> AssignmentRows(const TStringList& formFields, TKVJSON& assignment);
// The table's rows as a transfer sends them, read and checked.
TPrintedLines TableLines(const TTable& table);
std::vector<TOrderRow> TableRows(const TTable& table);
// The rows a transfer sends when no e-document gives lines: the table's
// when it is the source, else the stored assignment's (none without one).
TPrintedLines FormOrTableLines(const TLineSources& sources);
std::vector<TOrderRow> FormOrTableRows(const TLineSources& sources);
// The e-document's rows as a transfer sends them, with Korvesta's tax rate
// text (as it comes, "TAXH") for lines without a rate; none without an
// e-document.
std::vector<TEDocRow> EDocumentRowsWithTax(const TEDocument* document,
                                           const std::string& hostTaxRate);

// The columns as typed, matched against the table's header: one token each,
// without regard to case. Raises EKVError when there is no table, naming
// the column that holds no token or more than one line, and naming two
// columns that hold the same token.
TColumns TableColumnsOf(const TTable& table, const TColumns& typed);

// Adds the source's lines to the import document, each member as Korvesta
// reads it; a line carries its own tax rate where the document prints one,
// else Korvesta's. Refusing a credit note is the caller's, before.
void AddOrderLines(const TLineSources& sources, const std::string& hostTaxRate);

// For the user: "Tabelle erkannt: 5 Positionen (Menge, Bezeichnung, Preis)".
std::string TableFoundText(const TTable& table);

}  // namespace kv
