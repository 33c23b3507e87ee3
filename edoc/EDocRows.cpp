#include "edoc/EDocRows.h"

#include <algorithm>
#include <string>

#include "util/CodePage.h"

namespace kv {
namespace {

struct TUnit {
  std::string_view Code, Text;
};

// UTF-8; given out in the code page.
constexpr TUnit Units[] = {
    {"C62", "Stk"},       {"H87", "Stk"},   {"XPP", "Stk"},     {"EA", "Stk"},
    {"KGM", "kg"},        {"GRM", "g"},     {"TNE", "t"},       {"MTR", "m"},
    {"CMT", "cm"},        {"MMT", "mm"},    {"KMT", "km"},      {"MTK", "m\xC2\xB2"},
    {"MTQ", "m\xC2\xB3"}, {"LTR", "l"},     {"HUR", "Std"},     {"MIN", "min"},
    {"DAY", "Tag"},       {"WEE", "Woche"}, {"MON", "Monat"},   {"ANN", "Jahr"},
    {"SET", "Satz"},      {"PR", "Paar"},   {"LS", "pauschal"}, {"XBX", "Karton"},
    {"XPK", "Paket"},     {"XRO", "Rolle"},
};

TEDocValue ValueOf(const TEDocNumber& number, char separator, bool required) {
  TEDocValue value;
  value.Raw = number.Raw;
  if (number.Value) value.Text = number.Value->OrderText(separator);
  value.Unreadable = number.Present() ? !number.Value : required;
  return value;
}

std::string Positions(int count) {
  return std::to_string(count) + (count == 1 ? " Position" : " Positionen");
}

}  // namespace

std::string UnitText(std::string_view unitCode) {
  for (const TUnit& unit : Units)
    if (unit.Code == unitCode) return Utf8ToAnsi(unit.Text);
  return std::string(unitCode);
}

std::string CreditNoteText() {
  return Utf8ToAnsi("Gutschriften werden nicht als Bestellzeilen übernommen.");
}

std::vector<TEDocRow> EDocumentRows(const TEDocument& doc, char separator,
                                    std::string_view hostTaxRate) {
  std::vector<TEDocRow> rows;
  if (doc.CreditNote) return rows;
  rows.reserve(doc.Lines.size());
  for (const TEDocLine& line : doc.Lines) {
    TEDocRow row;
    row.Line = &line;
    row.Unit = line.UnitCode.empty() ? std::string() : UnitText(line.UnitCode);
    row.Quantity = ValueOf(line.Quantity, separator, true);
    row.Description = line.Name;
    row.Number = line.BuyerNumber;
    row.Price = ValueOf(line.Price, separator, true);
    // A price the document gives but that could not be divided (no
    // quantity) is as unknown as a missing one.
    if (line.Price.Present() && !line.Price.Value) row.Price.Unreadable = true;
    row.TaxRate = ValueOf(line.TaxRate, separator, false);
    if (!line.TaxRate.Present()) row.TaxRate.Text = std::string(hostTaxRate);
    rows.push_back(std::move(row));
  }
  return rows;
}

TEDocSumCheck SumCheckOf(const TEDocument& doc) {
  TEDocSumCheck check;
  for (const TEDocLine& line : doc.Lines) {
    if (!line.Quantity.Value || !line.Price.Value) continue;
    const std::optional<TDecimal> amount = line.Quantity.Value->Times(*line.Price.Value);
    std::optional<TDecimal> sum;
    if (amount) sum = check.Lines.Plus(amount->Rounded(2));
    if (sum) check.Lines = *sum;
  }
  check.Total = doc.NetTotal.Value;
  if (!check.Total) {
    check.State = TEDocSumState::NoTotal;
    check.Text = "Keine Rechnungssumme zum Vergleich";
  } else if (check.Lines == *check.Total) {
    check.State = TEDocSumState::Match;
    check.Text = "Summe stimmt: " + check.Lines.GermanText(2);
  } else {
    check.State = TEDocSumState::Differ;
    check.Text = "Summe weicht ab: Zeilen " + check.Lines.GermanText(2) + ", Rechnung " +
                 check.Total->GermanText(2);
  }
  return check;
}

std::string EDocumentStripText(const TEDocument& doc) {
  const std::string kind = doc.KindWord() + " (" + doc.Kind + ")";
  std::string text;
  if (doc.CreditNote) {
    text = kind + ", Gutschrift: " + CreditNoteText();
  } else if (doc.Lines.empty()) {
    text = kind + " ohne Positionen.";
  } else {
    const TEDocSumCheck check = SumCheckOf(doc);
    std::string sum;
    if (check.State == TEDocSumState::Match)
      sum = "Summe stimmt:";
    else if (check.State == TEDocSumState::Differ)
      sum = check.Text + ";";
    else
      sum = "keine Rechnungssumme zum Vergleich;";
    text = kind + " mit " + Positions(doc.Items) + ", " + sum +
           Utf8ToAnsi(" die Übernahme verwendet ihre Zeilen.");
  }
  if (doc.ForeignCurrency()) text += Utf8ToAnsi(" Beträge in ") + doc.Currency + ".";
  return text;
}

std::string EDocumentNoLinesText(const TEDocument& doc, std::string_view fileName) {
  const std::string named = "\"" + std::string(fileName) + "\": ";
  if (doc.CreditNote) return named + CreditNoteText();
  if (!doc.Lines.empty()) return {};
  return named + "Die " + doc.KindWord() + " (" + doc.Kind + ")" +
         Utf8ToAnsi(" enthält keine Positionen (keine Bestellzeilen).");
}

std::string ForeignCurrencyQuestion(const TEDocument& doc) {
  return Utf8ToAnsi("Die Beträge sind in ") + doc.Currency +
         Utf8ToAnsi(" und werden ohne Umrechnung als Preise übernommen. Trotzdem übernehmen?");
}

}  // namespace kv

namespace kv {

std::string SumQuestion(const TEDocSumCheck& check) {
  if (check.State != TEDocSumState::Unchecked) return {};
  return Utf8ToAnsi("Die Summe der Bestellzeilen kann nicht geprüft werden: ") + check.Reason +
         Utf8ToAnsi(". Trotzdem übernehmen?");
}

std::string UnreadableEDocumentQuestion(std::string_view reason, bool table) {
  return "Die E-Rechnung im PDF ist nicht lesbar: " + std::string(reason) +
         Utf8ToAnsi(table ? " Stattdessen die Tabelle übernehmen?"
                          : " Stattdessen die Formularfelder übernehmen?");
}

}  // namespace kv
