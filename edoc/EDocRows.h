#pragma once
// What an e-document gives Korvesta and shows the user: the order-line
// members of each line, the sum check, the strip line and, for a pure XML
// file, a fixed-pitch rendering. Texts are in the process code page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edoc/EDocument.h"

namespace kv {

// Korvesta's abbreviation of a unit code ("H87" is "Stk"), else the code.
std::string UnitText(std::string_view unitCode);

// One member value: the text the order line gets, and whether it is flagged
// (written as no decimal number, or missing where a line needs it).
struct TEDocValue {
  std::string Text;
  std::string Raw;  // what the XML holds
  bool Unreadable = false;
};

// An order line of the document with the members in Korvesta's order
// ("TypLine" is always empty).
struct TEDocRow {
  const TEDocLine* Line = nullptr;
  std::string Unit;
  TEDocValue Quantity;
  std::string Description;
  std::string Number;         // the buyer's article number
  std::string DeliverNumber;  // the seller's article number
  TEDocValue Price;
  TEDocValue TaxRate;
  // The description or number held characters the code page cannot hold
  // ("?" now).
  bool TextReplaced = false;
  // The description could not be read (it is empty).
  bool DescriptionUnreadable = false;
  bool Flagged() const {
    return Quantity.Unreadable || Price.Unreadable || TaxRate.Unreadable || TextReplaced ||
           DescriptionUnreadable;
  }
};

// The rows a transfer sends, numbers written with the separator. Unlike the
// form fields' numbers (two decimals, 0 empty) these keep every decimal the
// XML has, on purpose: a unit price in nine decimals rounded to two moves the
// total of a large quantity by euros; and 0 is "0", since Korvesta reads an
// empty member as "not known" and a 0 % rate is a real rate. A line without
// a tax rate takes hostTaxRate, Korvesta's "TAXH" already in the order-line
// format. A credit note gives none.
std::vector<TEDocRow> EDocumentRows(const TEDocument& doc, char separator,
                                    std::string_view hostTaxRate);

// Unchecked: a line without quantity or price, a product or sum beyond the
// exact range, or a total that is written but no number; nothing can be
// said about the sum then.
enum class TEDocSumState { Match, Differ, NoTotal, Unchecked };

// The lines' sum (each line's quantity times price rounded to cents, halves
// away from zero) against the document's net total.
struct TEDocSumCheck {
  TEDocSumState State = TEDocSumState::NoTotal;
  TDecimal Lines;
  std::optional<TDecimal> Total;
  // Why the sum cannot be checked (Unchecked only).
  std::string Reason;
  // "Summe stimmt: 1.234,56", "Summe weicht ab: Zeilen ..., Rechnung ...",
  // "Keine Rechnungssumme zum Vergleich", "Summe nicht prüfbar: <Grund>".
  std::string Text;
  // A question stands before sending.
  bool Flagged() const {
    return State == TEDocSumState::Differ || State == TEDocSumState::Unchecked;
  }
};
TEDocSumCheck SumCheckOf(const TEDocument& doc);
// The question before a sum in question, of an e-document or a printed
// document: "Die Bestellzeilen ergeben 1.056,05, der Beleg nennt 403,55.
// Trotzdem übernehmen?" for a differing sum, "Die Summe der Bestellzeilen
// kann nicht geprüft werden: <Grund>. Trotzdem übernehmen?" for an
// unchecked one; empty otherwise.
std::string SumQuestion(const TEDocSumCheck& check);

// The question before another source's lines are sent in place of an
// embedded e-document that cannot be read: "Die E-Rechnung im PDF ist nicht
// lesbar: <reason> Stattdessen die Tabelle übernehmen?" (or "... die
// Formularfelder übernehmen?").
std::string UnreadableEDocumentQuestion(std::string_view reason, bool table);

// The strip's line: "E-Rechnung (Factur-X) mit 12 Positionen, Summe stimmt:
// die Übernahme verwendet ihre Zeilen.", with "Beträge in GBP." after it for
// another currency than EUR; for a credit note why it gives no lines.
std::string EDocumentStripText(const TEDocument& doc);

// Why the document gives no order lines, naming the file; empty when it
// gives some. A credit note's text is the one the transfer shows.
std::string EDocumentNoLinesText(const TEDocument& doc, std::string_view fileName);
// "Gutschriften werden nicht als Bestellzeilen übernommen."
std::string CreditNoteText();

// The question before sending amounts in another currency (default: no).
std::string ForeignCurrencyQuestion(const TEDocument& doc);

// A readable rendering of the document, one text line per entry: kind,
// number, date, seller, buyer, the lines as a table, the totals.
std::vector<std::string> EDocumentViewLines(const TEDocument& doc);

}  // namespace kv
