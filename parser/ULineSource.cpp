/*
 * Chooses where order lines come from and turns them into printed lines and JSON import lines. The
 * order of preference is an e-document that gives lines, then an assignment that yields order
 * lines, then a table with rows, then any assignment at all. Table cells are mapped into TOrderRow
 * values and go through ReadPrintedLines with the locale's decimal separator, the same path as
 * assignment rows, so the preview and AddOrderLines see one shape. TableColumnsOf checks column
 * names typed by the user against the found table's header tokens.
 */
#include "parser/ULineSource.h"

#include <string_view>
#include <tuple>
#include <utility>

#include "import/UKorvesta_JSON_Import.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Settings.h"

namespace kv {

bool AssignmentGivesLines(const TLineSources& sources) {
  // An assignment counts only when the rows it maps from the form fields hold at least one order
  // line by OrderLineCount.
  return sources.Assignment &&
         OrderLineCount(AssignmentRows(sources.FormFields, *sources.Assignment)) > 0;
}

bool TableGivesColumns(const TLineSources& sources) {
  const TTable& table = sources.Table;
  // A table offers columns only when neither the e-document nor the assignment gives lines; a
  // table read from a stored layout qualifies even with no rows.
  return table.Found() && (!table.Rows.empty() || table.FromStoredLayout) &&
         !EDocumentGivesLines(sources.EDocument) && !AssignmentGivesLines(sources);
}

TLineSource LineSourceOf(const TLineSources& sources) {
  if (EDocumentGivesLines(sources.EDocument)) return TLineSource::EDocument;
  if (AssignmentGivesLines(sources)) return TLineSource::Assignment;
  if (!sources.Table.Rows.empty()) return TLineSource::Table;
  // For example, with no e-document and an assignment that yields no lines, a table with 3 rows
  // gives Table; a table with no rows leaves Assignment, because one exists.
  return sources.Assignment ? TLineSource::Assignment : TLineSource::None;
}

TPrintedLines AssignmentLines(const TStringList& formFields, TKVJSON& assignment,
                              const TPrintedPage& page) {
  const TColumns columns = ColumnsOf(assignment);
  return ReadPrintedLines(RawOrderRows(formFields, columns.Stock, columns.Text, columns.Price),
                          page, DecimalSeparator());
}

std::vector<TOrderRow> AssignmentRows(const TStringList& formFields, TKVJSON& assignment) {
  const TColumns columns = ColumnsOf(assignment);
  return RawOrderRows(formFields, columns.Stock, columns.Text, columns.Price);
}

TPrintedLines TableLines(const TTable& table) {
  std::vector<TOrderRow> rows;
  rows.reserve(table.Rows.size());
  // Each cell becomes a value found under its header token, with the cell text as Raw for
  // ReadPrintedLines to parse.
  auto printed = [](const std::string& title, const std::string& raw) {
    TOrderValue value;
    value.Title = title;
    value.Found = true;
    value.Raw = raw;
    return value;
  };
  const TColumns& columns = table.Columns;
  for (const TTableRow& cells : table.Rows) {
    TOrderRow& row = rows.emplace_back();
    row.Charge = cells.Charge;
    row.Text = printed(columns.Text, cells.Text);
    row.Text.Text = cells.Text;
    // A price cell that is no number stays one: unreadable, as a form's.
    row.Price = printed(columns.Price, cells.PriceUnreadable ? cells.PriceCell : cells.Price);
    // Charge rows carry only text and price; their quantity, unit, total, tax and number fields
    // keep their defaults.
    if (cells.Charge) continue;
    row.Quantity = printed(columns.Stock, cells.Quantity);
    row.Unit = cells.Unit;
    row.Total = printed(table.TotalToken, cells.Total);
    row.TaxRate = printed(table.TaxToken, cells.TaxRate);
    row.Discount = printed(table.DiscountToken, cells.Discount);
    row.PriceUnit = printed(table.PriceUnitToken, cells.PriceUnit);
    row.DeliverNumber = cells.DeliverNumber;
    row.Number = cells.Number;
  }
  TPrintedLines lines = ReadPrintedLines(std::move(rows), table.Page, DecimalSeparator());
  // A row without a price goes with an empty price, flagged: in a table
  // with a price column it is asked about, in one without (a delivery
  // note) it is what the document means.
  for (size_t r = 0; r < lines.Rows.size() && r < table.Rows.size(); ++r) {
    TOrderValue& price = lines.Rows[r].Price;
    // Only rows flagged PriceMissing whose printed price came out empty are changed.
    if (!table.Rows[r].PriceMissing || !price.Text.empty()) continue;
    if (!columns.Price.empty()) {
      price.Unreadable = true;
    } else {
      price.Title = "Preis";
      price.Found = false;
    }
  }
  // The columns in use, named as the preview names them.
  const bool totalsOnly = table.TotalToken == columns.Price && !table.FromStoredLayout;
  const std::pair<const char*, const std::string*> used[] = {
      {"Menge", &columns.Stock},
      {"Einheit", &table.UnitToken},
      {"Text", &columns.Text},
      {totalsOnly ? "Gesamtbetrag" : "Preis", &columns.Price},
      {"Gesamtbetrag", totalsOnly ? nullptr : &table.TotalToken},
      {"Rabatt", &table.DiscountToken},
      {"Preiseinheit", &table.PriceUnitToken},
      {"Steuersatz", &table.TaxToken},
      {"Lief.-Art.-Nr.", &table.DeliverNumberToken},
      {"Art.-Nr.", &table.NumberToken}};
  for (const auto& [name, token] : used) {
    // Unset tokens are skipped, giving text such as: Spalten: Menge "Anz", Text "Bezeichnung",
    // Preis "EP".
    if (!token || token->empty()) continue;
    lines.Columns +=
        (lines.Columns.empty() ? "Spalten: " : ", ") + std::string(name) + " \"" + *token + "\"";
  }
  return lines;
}

std::vector<TOrderRow> TableRows(const TTable& table) {
  return TableLines(table).Rows;
}

TPrintedLines FormOrTableLines(const TLineSources& sources) {
  if (LineSourceOf(sources) == TLineSource::Table) return TableLines(sources.Table);
  // Every source other than Table falls back to the assignment, including an e-document source,
  // and gives nothing without one.
  if (!sources.Assignment) return {};
  return AssignmentLines(sources.FormFields, *sources.Assignment, sources.FormPage);
}

std::vector<TOrderRow> FormOrTableRows(const TLineSources& sources) {
  return FormOrTableLines(sources).Rows;
}

std::vector<TEDocRow> EDocumentRowsWithTax(const TEDocument* document,
                                           const std::string& hostTaxRate) {
  if (!document) return {};
  const char separator = DecimalSeparator();
  // The host's tax rate is parsed with the same separator, and its text is passed as the default
  // rate for the e-document's rows.
  return EDocumentRows(*document, separator, TaxRateOf(hostTaxRate, separator).Text);
}

TColumns TableColumnsOf(const TTable& table, const TColumns& typed) {
  if (!table.Found()) throw EKVError(Utf8ToAnsi("Das Dokument enthält keine Tabelle."));
  TColumns columns;
  for (auto [column, given, token] : {std::tuple{"Menge", &typed.Stock, &columns.Stock},
                                      std::tuple{"Text", &typed.Text, &columns.Text},
                                      std::tuple{"Preis", &typed.Price, &columns.Price}}) {
    const std::string wanted = TrimColumn(*given);
    // Each typed column must trim to exactly one non-blank, single-line token.
    if (wanted.empty() || wanted.find_first_of("\r\n") != std::string::npos)
      throw EKVError(std::string("Die Spalte ") + column +
                     Utf8ToAnsi(" braucht genau eine Überschrift der Tabelle."));
    // Typed tokens need not match the header's case.
    const std::string upper = AnsiUpperCase(wanted);
    // The first case-insensitive match wins, and the header's own spelling is kept: "menge" typed
    // against the header "Menge" stores "Menge".
    for (const std::string& candidate : table.Tokens)
      if (AnsiUpperCase(candidate) == upper) {
        *token = candidate;
        break;
      }
    if (token->empty())
      throw EKVError(std::string("Die Spalte ") + column +
                     Utf8ToAnsi(" nennt keine Überschrift der Tabelle: ") + wanted);
  }
  // One token read as two columns gives no row at all.
  for (auto [first, second, a, b] : {std::tuple{"Menge", "Text", &columns.Stock, &columns.Text},
                                     std::tuple{"Menge", "Preis", &columns.Stock, &columns.Price},
                                     std::tuple{"Text", "Preis", &columns.Text, &columns.Price}})
    if (*a == *b)
      throw EKVError(std::string("Die Spalten ") + first + " und " + second +
                     Utf8ToAnsi(" nennen dieselbe Überschrift der Tabelle: ") + *a);
  return columns;
}

void AddOrderLines(const TLineSources& sources, const std::string& hostTaxRate) {
  if (EDocumentGivesLines(sources.EDocument)) {
    // All e-document rows are written, with no GivesLine filter, and the return keeps form or
    // table rows from being added as well.
    for (const TEDocRow& row : EDocumentRowsWithTax(sources.EDocument, hostTaxRate)) {
      TJSON::StartLine();
      const std::pair<const char*, std::string_view> members[] = {
          {"TypLine", ""},
          {"Unit", row.Unit},
          {"Quantity", row.Quantity.Text},
          {"Description1", row.Description},
          {"Number", row.Number},
          {"DeliverNumber", row.DeliverNumber},
          {"Price", row.Price.Text},
          {"TaxRate", row.TaxRate.Text},
      };
      for (const auto& [name, value] : members) TJSON::SetSectionString(SectionLine, name, value);
    }
    return;
  }

  // The host's rate fills in only for form or table rows that carry no tax rate of their own.
  const std::string taxRate = TaxRateOf(hostTaxRate, DecimalSeparator()).Text;
  for (const TOrderRow& row : FormOrTableRows(sources)) {
    // Rows whose GivesLine is false add no line.
    if (!row.GivesLine()) continue;
    TJSON::StartLine();
    const std::pair<const char*, std::string_view> members[] = {
        {"TypLine", ""},
        {"Unit", row.Unit},
        {"Quantity", row.Quantity.Text},
        {"Description1", row.Text.Text},
        {"Number", row.Number},
        {"DeliverNumber", row.DeliverNumber},
        {"Price", row.Price.Text},
        {"TaxRate", row.TaxRate.Text.empty() ? taxRate : row.TaxRate.Text},
    };
    for (const auto& [name, value] : members) TJSON::SetSectionString(SectionLine, name, value);
  }
}

std::string TableFoundText(const TTable& table) {
  const size_t rows = table.Rows.size();
  // A delivery note read from words has no price column.
  return "Tabelle erkannt: " + std::to_string(rows) +
         (rows == 1 ? " Position (" : " Positionen (") + table.Columns.Stock + ", " +
         table.Columns.Text + (table.Columns.Price.empty() ? "" : ", " + table.Columns.Price) + ")";
}

}  // namespace kv
