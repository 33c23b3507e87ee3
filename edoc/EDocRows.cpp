/*
 * Turns a parsed electronic invoice into order rows, checks the line sum against the invoice's net
 * total, and builds the German messages, converted from UTF-8 to the code page by Utf8ToAnsi.
 * EDocumentRows maps each line to a TEDocRow, keeping raw and formatted numbers. SumCheckOf
 * multiplies quantity by price per line, rounds each product to cents, adds them up and compares
 * the result with the total. EDocumentStripText and SumQuestion build their wording from that
 * check. Credit notes produce no rows and only an explanatory message.
 */
#include "edoc/EDocRows.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "util/CodePage.h"

namespace kv {
namespace {

// One lookup entry: a unit code and the short text shown for it.
struct TUnit {
  std::string_view Code, Text;
};

// UTF-8; given out in the code page.
constexpr TUnit Units[] = {
    {"C62", "Stk"},   {"H87", "Stk"}, {"XPP", "Stk"},     {"EA", "Stk"},     {"KGM", "kg"},
    {"GRM", "g"},     {"TNE", "t"},   {"MTR", "m"},       {"CMT", "cm"},     {"MMT", "mm"},
    {"KMT", "km"},    {"MTK", "m²"},  {"MTQ", "m³"},      {"LTR", "l"},      {"HUR", "Std"},
    {"MIN", "min"},   {"DAY", "Tag"}, {"WEE", "Woche"},   {"MON", "Monat"},  {"ANN", "Jahr"},
    {"SET", "Satz"},  {"PR", "Paar"}, {"LS", "pauschal"}, {"XBX", "Karton"}, {"XPK", "Paket"},
    {"XRO", "Rolle"},
};

// Keeps the raw XML text and formats a parsed value with the given separator. A present number is
// unreadable when it has no value; an absent one is unreadable only if required, so a missing
// optional tax rate is not flagged.
TEDocValue ValueOf(const TEDocNumber& number, char separator, bool required) {
  TEDocValue value;
  value.Raw = number.Raw;
  if (number.Value) value.Text = number.Value->OrderText(separator);
  value.Unreadable = number.Present() ? !number.Value : required;
  return value;
}

// What the XML holds, cut for a message.
std::string Shortened(const std::string& raw) {
  constexpr size_t Most = 40;
  if (raw.size() <= Most) return raw;
  size_t cut = Most;
  // Not inside a UTF-8 character.
  while (cut > 0 && (static_cast<unsigned char>(raw[cut]) & 0xC0) == 0x80) --cut;
  // With the byte at 40 being the second byte of "ü", cut drops to 39 and the whole character is
  // left out before "...".
  return raw.substr(0, cut) + "...";
}

// Why a line's number does not count: ": hat keine Menge" missing,
// ": die Menge \"x\" ist keine Zahl" unreadable; empty when it has a value.
std::string Missing(const TEDocNumber& number, const char* none, const char* named) {
  if (number.Value) return {};
  if (!number.Present() || TDecimal::Parse(number.Raw)) return std::string(" hat ") + none;
  return std::string(": ") + named + " \"" + Shortened(number.Raw) + "\" ist keine Zahl";
}

// Singular only for exactly 1; 0 and 2 both take the plural.
std::string Positions(int count) {
  return std::to_string(count) + (count == 1 ? " Position" : " Positionen");
}

}  // namespace

// Linear search of the table; unknown codes are returned unchanged and unconverted.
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
  // Credit notes give an empty vector, the same as a document without lines.
  if (doc.CreditNote) return rows;
  rows.reserve(doc.Lines.size());
  for (const TEDocLine& line : doc.Lines) {
    TEDocRow row;
    // Points into doc.Lines, so the row is only usable while doc lives and its lines are not
    // changed.
    row.Line = &line;
    row.Unit = line.UnitCode.empty() ? std::string() : UnitText(line.UnitCode);
    // Quantity and price are required, so an absent one marks the row unreadable.
    row.Quantity = ValueOf(line.Quantity, separator, true);
    row.Description = line.Name;
    row.TextReplaced = line.TextReplaced;
    row.DescriptionUnreadable = line.NameUnreadable;
    row.Number = line.BuyerNumber;
    row.DeliverNumber = line.SellerNumber;
    row.Price = ValueOf(line.Price, separator, true);
    // A price the document gives but that could not be divided (no
    // quantity) is as unknown as a missing one.
    if (line.Price.Present() && !line.Price.Value) row.Price.Unreadable = true;
    row.TaxRate = ValueOf(line.TaxRate, separator, false);
    // An absent tax rate shows the host's rate instead, and it stays readable.
    if (!line.TaxRate.Present()) row.TaxRate.Text = std::string(hostTaxRate);
    rows.push_back(std::move(row));
  }
  return rows;
}

TEDocSumCheck SumCheckOf(const TEDocument& doc) {
  TEDocSumCheck check;
  check.Total = doc.NetTotal.Value;
  // Without a total there is nothing to compare, so the lines are not examined.
  if (!doc.NetTotal.Present()) {
    check.State = TEDocSumState::NoTotal;
    check.Text = "Keine Rechnungssumme zum Vergleich";
    return check;
  }
  // The first reason the sum cannot be known exactly.
  auto unchecked = [&](std::string reason) {
    check.State = TEDocSumState::Unchecked;
    check.Reason = std::move(reason);
    check.Text = Utf8ToAnsi("Summe nicht prüfbar: ") + check.Reason;
    return check;
  };
  // The total is present but does not parse.
  if (!check.Total)
    return unchecked("die Rechnungssumme \"" + Shortened(doc.NetTotal.Raw) + "\" ist keine Zahl");
  for (size_t i = 0; i < doc.Lines.size(); ++i) {
    const TEDocLine& line = doc.Lines[i];
    const std::string row = "Zeile " + std::to_string(i + 1);
    if (const std::string missing = Missing(line.Quantity, "keine Menge", "die Menge");
        !missing.empty())
      return unchecked(row + missing);
    if (const std::string missing = Missing(line.Price, "keinen Preis", "der Preis");
        !missing.empty())
      return unchecked(row + missing);
    // Missing returns empty only when Value is set, so both values exist here.
    const std::optional<TDecimal> amount = line.Quantity.Value->Times(*line.Price.Value);
    if (!amount)
      return unchecked(row +
                       Utf8ToAnsi(": das Produkt liegt außerhalb des genauen Zahlenbereichs"));
    // Each product is rounded to two places before it is added, so 3 × 1.333 adds 4.00, not 3.999.
    const std::optional<TDecimal> sum = check.Lines.Plus(amount->Rounded(2));
    if (!sum)
      return unchecked(row + Utf8ToAnsi(": die Summe liegt außerhalb des genauen Zahlenbereichs"));
    check.Lines = *sum;
  }
  // Exact comparison: a one-cent gap gives Differ.
  if (check.Lines == *check.Total) {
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
  const std::string kind = doc.KindText();
  std::string text;
  if (doc.CreditNote) {
    text = kind + ", Gutschrift: " + CreditNoteText();
  } else if (doc.Lines.empty()) {
    text = kind + " ohne Positionen.";
  } else {
    // NoTotal takes the lowercase wording because it follows a comma.
    const TEDocSumCheck check = SumCheckOf(doc);
    std::string sum;
    if (check.State == TEDocSumState::Match || check.State == TEDocSumState::Differ ||
        check.State == TEDocSumState::Unchecked)
      sum = check.Text + ";";
    else
      sum = "keine Rechnungssumme zum Vergleich;";
    text = kind + " mit " + Positions(doc.Items) + ", " + sum +
           Utf8ToAnsi(" die Übernahme verwendet ihre Zeilen.");
  }
  // Appended for every kind, credit notes included.
  if (doc.ForeignCurrency()) text += Utf8ToAnsi(" Beträge in ") + doc.Currency + ".";
  return text;
}

// Empty means the document has lines to take over; otherwise the text names the file and says why
// nothing can be taken over.
std::string EDocumentNoLinesText(const TEDocument& doc, std::string_view fileName) {
  const std::string named = "\"" + std::string(fileName) + "\": ";
  if (doc.CreditNote) return named + CreditNoteText();
  if (!doc.Lines.empty()) return {};
  return named + "Die " + doc.KindText() +
         Utf8ToAnsi(" enthält keine Positionen (keine Bestellzeilen).");
}

std::string ForeignCurrencyQuestion(const TEDocument& doc) {
  return Utf8ToAnsi("Die Beträge sind in ") + doc.Currency +
         Utf8ToAnsi(" und werden ohne Umrechnung als Preise übernommen. Trotzdem übernehmen?");
}

}  // namespace kv

namespace kv {

// Match and NoTotal give an empty string, meaning no question is needed.
std::string SumQuestion(const TEDocSumCheck& check) {
  if (check.State == TEDocSumState::Differ && check.Total)
    return "Die Bestellzeilen ergeben " + check.Lines.GermanText(2) + ", der Beleg nennt " +
           check.Total->GermanText(2) + Utf8ToAnsi(". Trotzdem übernehmen?");
  if (check.State != TEDocSumState::Unchecked) return {};
  return Utf8ToAnsi("Die Summe der Bestellzeilen kann nicht geprüft werden: ") + check.Reason +
         Utf8ToAnsi(". Trotzdem übernehmen?");
}

// table picks the fallback offered: the table or the form fields.
std::string UnreadableEDocumentQuestion(std::string_view reason, bool table) {
  return "Die E-Rechnung im PDF ist nicht lesbar: " + std::string(reason) +
         Utf8ToAnsi(table ? " Stattdessen die Tabelle übernehmen?"
                          : " Stattdessen die Formularfelder übernehmen?");
}

}  // namespace kv
