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
  return sources.Assignment &&
         OrderLineCount(AssignmentRows(sources.FormFields, *sources.Assignment)) > 0;
}

bool TableGivesColumns(const TLineSources& sources) {
  const TTable& table = sources.Table;
  return table.Found() && (!table.Rows.empty() || table.FromStoredLayout) &&
         !EDocumentGivesLines(sources.EDocument) && !AssignmentGivesLines(sources);
}

TLineSource LineSourceOf(const TLineSources& sources) {
  if (EDocumentGivesLines(sources.EDocument)) return TLineSource::EDocument;
  if (AssignmentGivesLines(sources)) return TLineSource::Assignment;
  if (!sources.Table.Rows.empty()) return TLineSource::Table;
  return sources.Assignment ? TLineSource::Assignment : TLineSource::None;
}

std::vector<TOrderRow> AssignmentRows(const TStringList& formFields, TKVJSON& assignment) {
  const TColumns columns = ColumnsOf(assignment);
  return OrderRowsOf(formFields, columns.Stock, columns.Text, columns.Price, DecimalSeparator());
}

std::vector<TOrderRow> TableRows(const TTable& table) {
  const char separator = DecimalSeparator();
  std::vector<TOrderRow> rows;
  rows.reserve(table.Rows.size());
  for (const TTableRow& cells : table.Rows) {
    TOrderRow& row = rows.emplace_back();
    row.Quantity = {table.Columns.Stock, true, cells.Quantity,
                    NumberTextOf(cells.Quantity, separator)};
    row.Text = {table.Columns.Text, true, cells.Text, cells.Text};
    row.Price = {table.Columns.Price, true, cells.PriceCell, NumberTextOf(cells.Price, separator)};
    row.Price.Unreadable = cells.PriceUnreadable;
    row.Unit = cells.Unit;
  }
  return rows;
}

std::vector<TOrderRow> FormOrTableRows(const TLineSources& sources) {
  if (LineSourceOf(sources) == TLineSource::Table) return TableRows(sources.Table);
  if (!sources.Assignment) return {};
  return AssignmentRows(sources.FormFields, *sources.Assignment);
}

std::vector<TEDocRow> EDocumentRowsWithTax(const TEDocument* document,
                                           const std::string& hostTaxRate) {
  if (!document) return {};
  const char separator = DecimalSeparator();
  return EDocumentRows(*document, separator, TaxRateOf(hostTaxRate, separator).Text);
}

TColumns TableColumnsOf(const TTable& table, const TColumns& typed) {
  if (!table.Found()) throw EKVError(Utf8ToAnsi("Das Dokument enthält keine Tabelle."));
  TColumns columns;
  for (auto [column, given, token] : {std::tuple{"Menge", &typed.Stock, &columns.Stock},
                                      std::tuple{"Text", &typed.Text, &columns.Text},
                                      std::tuple{"Preis", &typed.Price, &columns.Price}}) {
    const std::string wanted = TrimColumn(*given);
    if (wanted.empty() || wanted.find_first_of("\r\n") != std::string::npos)
      throw EKVError(std::string("Die Spalte ") + column +
                     Utf8ToAnsi(" braucht genau eine Überschrift der Tabelle."));
    // Typed tokens need not match the header's case.
    const std::string upper = AnsiUpperCase(wanted);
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
    for (const TEDocRow& row : EDocumentRowsWithTax(sources.EDocument, hostTaxRate)) {
      TJSON::StartLine();
      const std::pair<const char*, std::string_view> members[] = {
          {"TypLine", ""},
          {"Unit", row.Unit},
          {"Quantity", row.Quantity.Text},
          {"Description1", row.Description},
          {"Number", row.Number},
          {"DeliverNumber", ""},
          {"Price", row.Price.Text},
          {"TaxRate", row.TaxRate.Text},
      };
      for (const auto& [name, value] : members) TJSON::SetSectionString(SectionLine, name, value);
    }
    return;
  }

  const std::string taxRate = TaxRateOf(hostTaxRate, DecimalSeparator()).Text;
  for (const TOrderRow& row : FormOrTableRows(sources)) {
    if (!row.GivesLine()) continue;
    TJSON::StartLine();
    const std::pair<const char*, std::string_view> members[] = {
        {"TypLine", ""},
        {"Unit", row.Unit},
        {"Quantity", row.Quantity.Text},
        {"Description1", row.Text.Text},
        {"Number", ""},
        {"DeliverNumber", ""},
        {"Price", row.Price.Text},
        {"TaxRate", taxRate},
    };
    for (const auto& [name, value] : members) TJSON::SetSectionString(SectionLine, name, value);
  }
}

std::string TableFoundText(const TTable& table) {
  const size_t rows = table.Rows.size();
  return "Tabelle erkannt: " + std::to_string(rows) +
         (rows == 1 ? " Position (" : " Positionen (") + table.Columns.Stock + ", " +
         table.Columns.Text + ", " + table.Columns.Price + ")";
}

}  // namespace kv
