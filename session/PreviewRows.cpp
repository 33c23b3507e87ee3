/*
 * Turns rows read from a document into a preview table: a list of columns and, per row, one cell
 * per column plus a note string. The order-row PreviewOf picks the optional columns from what the
 * rows hold, builds each cell through NumberCell, MissingCell or PlainCell, and takes its line and
 * flag counts from OrderLineCount and UnreadableValueCount. The printed-lines overload adds the
 * sum check and notes on top of it. The e-document overload shows all seven columns and counts
 * flagged values itself.
 */
#include "session/PreviewRows.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "util/CodePage.h"

namespace kv {
namespace {

// Notes are joined by "; ", each led by its column's heading, e.g. "Menge: …; Preis: negativ
// (Abzug)".
void AddNote(std::string& notes, TPreviewColumn column, std::string_view note) {
  if (!notes.empty()) notes += "; ";
  notes += PreviewHeading(column) + ": " + std::string(note);
}

// A value that shows nothing but itself.
TPreviewCell PlainCell(const std::string& text, std::string display) {
  // Shown starts equal to Display; the special cells below keep Text but overwrite Shown.
  TPreviewCell cell;
  cell.Text = text;
  cell.Display = std::move(display);
  cell.Shown = cell.Display;
  return cell;
}

TPreviewCell PlainCell(const std::string& text) {
  return PlainCell(text, text);
}

// An amount as people read it: "1.250,00"; a value sent as no number (an
// e-document's, written with any decimal mark) stays as it is.
std::string GermanAmount(const std::string& text, int minDecimals) {
  // Every comma becomes a dot before parsing; text that TDecimal::Parse then rejects is returned
  // unchanged.
  std::string plain = text;
  std::replace(plain.begin(), plain.end(), ',', '.');
  const std::optional<TDecimal> value = TDecimal::Parse(plain);
  return value ? value->GermanText(minDecimals) : text;
}

TPreviewCell MissingCell(const TOrderValue& value) {
  // Display stays empty; the tip names the title that was looked for.
  TPreviewCell cell = PlainCell(value.Text, {});
  cell.Flag = TPreviewFlag::Missing;
  cell.Shown = Utf8ToAnsi(u8"Feld nicht gefunden");
  cell.Tip = Utf8ToAnsi(u8"Kein Formularfeld heißt \"") + value.Title + "\"";
  return cell;
}

// Callers choose marked and counted: NumberCell passes the row's line state for both, the host tax
// rate passes true and false.
TPreviewCell UnreadableCell(const std::string& text, std::string tip, bool marked, bool counted) {
  TPreviewCell cell = PlainCell(text, {});
  cell.Flag = TPreviewFlag::Unreadable;
  cell.Shown = Utf8ToAnsi(u8"nicht lesbar");
  cell.Tip = std::move(tip);
  cell.Marked = marked;
  cell.Counted = counted;
  return cell;
}

std::string AmbiguousText(const std::string& raw) {
  return Utf8ToAnsi(u8"Mehrdeutig (Dezimalzeichen des Belegs unklar): ") + raw;
}

// A quantity, price or tax rate: an unreadable one counts only where its row
// gives a line, as elsewhere nothing is sent and nothing is lost.
TPreviewCell NumberCell(const TOrderValue& value, bool line, int minDecimals) {
  // Checked in this order, so a value that is missing shows only that, and an unreadable one is
  // never shown as ambiguous.
  if (value.Missing()) return MissingCell(value);
  if (value.Unreadable)
    return UnreadableCell(value.Text, Utf8ToAnsi(u8"Nicht als Zahl lesbar: ") + value.Raw, line,
                          line);
  // Built as an unreadable cell, then given its own flag and shown word.
  if (value.Ambiguous) {
    TPreviewCell cell = UnreadableCell(value.Text, AmbiguousText(value.Raw), line, line);
    cell.Flag = TPreviewFlag::Ambiguous;
    cell.Shown = "mehrdeutig";
    return cell;
  }
  // Display is the parsed number with at least minDecimals decimals, or the text when no number
  // was parsed; the tip pairs the title with the raw value.
  TPreviewCell cell =
      PlainCell(value.Text, value.Number ? value.Number->GermanText(minDecimals) : value.Text);
  if (!value.Title.empty()) cell.Tip = value.Title + " = " + value.Raw;
  return cell;
}

// The check's note of a form's or table's value, or empty.
std::string NoteOf(const TOrderValue& value, const char* place) {
  // Only missing values leave out the place, e.g. "Feld nicht gefunden: X" against "… (Spalte X)".
  const std::string where = " (" + std::string(place) + " " + value.Title + ")";
  if (value.Missing()) return Utf8ToAnsi(u8"Feld nicht gefunden: ") + value.Title;
  if (value.Unreadable) return Utf8ToAnsi(u8"Nicht als Zahl lesbar: ") + value.Raw + where;
  if (value.Ambiguous) return AmbiguousText(value.Raw) + where;
  return {};
}

TPreviewCell EDocNumberCell(const TEDocValue& value, int minDecimals) {
  // Unlike NumberCell, an unreadable e-document value is marked and counted whether or not its row
  // gives a line.
  if (value.Unreadable)
    return UnreadableCell(value.Text, Utf8ToAnsi(u8"Keine Dezimalzahl: ") + value.Raw, true, true);
  return PlainCell(value.Text, GermanAmount(value.Text, minDecimals));
}

TPreviewCell EDocTextCell(const TEDocRow& row) {
  const std::string replaced = Utf8ToAnsi(
      u8"Zeichen, die die Codepage nicht darstellen kann, werden in Text oder Nummer als "
      u8"\"?\" übernommen.");
  // An unreadable description wins over replaced characters; the replacement hint is then added to
  // its tip.
  if (row.DescriptionUnreadable) {
    std::string tip = Utf8ToAnsi(u8"Die Bezeichnung ist nicht lesbar und wird leer übernommen.");
    if (row.TextReplaced) tip += " " + replaced;
    return UnreadableCell(row.Description, std::move(tip), true, true);
  }
  TPreviewCell cell = PlainCell(row.Description);
  if (row.TextReplaced) {
    cell.Flag = TPreviewFlag::Replaced;
    cell.Tip = replaced;
    cell.Marked = cell.Counted = true;
  }
  return cell;
}

}  // namespace

std::string PreviewHeading(TPreviewColumn column) {
  switch (column) {
    case TPreviewColumn::Quantity:
      return "Menge";
    case TPreviewColumn::Unit:
      return "Einheit";
    case TPreviewColumn::Number:
      return "Art.-Nr.";
    case TPreviewColumn::DeliverNumber:
      return "Lief.-Art.-Nr.";
    case TPreviewColumn::Text:
      return "Text";
    case TPreviewColumn::Price:
      return "Preis";
    case TPreviewColumn::TaxRate:
      return "Steuersatz";
  }
  return {};
}

// The column's position in Columns, or -1 when the preview does not show it.
int TPreview::ColumnOf(TPreviewColumn column) const {
  const auto found = std::find(Columns.begin(), Columns.end(), column);
  return found == Columns.end() ? -1 : static_cast<int>(found - Columns.begin());
}

TPreview PreviewOf(const std::vector<TOrderRow>& rows, const TOrderValue& taxRate, bool table) {
  using C = TPreviewColumn;
  TPreview preview;
  auto any = [&](auto has) { return std::any_of(rows.begin(), rows.end(), has); };
  // Quantity always leads; Unit, DeliverNumber and Number appear only when some row has them, and
  // Text, Price and TaxRate always close the list.
  preview.Columns = {C::Quantity};
  if (any([](const TOrderRow& row) { return !row.Unit.empty(); }))
    preview.Columns.push_back(C::Unit);
  if (any([](const TOrderRow& row) { return !row.DeliverNumber.empty(); }))
    preview.Columns.push_back(C::DeliverNumber);
  if (any([](const TOrderRow& row) { return !row.Number.empty(); }))
    preview.Columns.push_back(C::Number);
  for (C column : {C::Text, C::Price, C::TaxRate}) preview.Columns.push_back(column);

  // One cell shared by every row without its own rate; an unreadable one is marked but not
  // counted.
  TPreviewCell hostRate = PlainCell(taxRate.Text, GermanAmount(taxRate.Text, 0));
  // Korvesta's rate goes into every line without its own, so it is marked
  // there; the transfer does not ask about it.
  if (taxRate.Unreadable)
    hostRate = UnreadableCell(
        taxRate.Text, Utf8ToAnsi(u8"Steuersatz von Korvesta nicht als Zahl lesbar: ") + taxRate.Raw,
        true, false);
  const char* place = table ? "Spalte" : "Feld";

  for (const TOrderRow& row : rows) {
    TPreviewRow& out = preview.Rows.emplace_back();
    out.GivesLine = row.GivesLine();
    const std::string noLine = "keine Zeile: Textfeld leer";
    TPreviewCell text = PlainCell(row.Text.Text);
    if (row.Text.Missing())
      text = MissingCell(row.Text);
    else if (!out.GivesLine)
      text.Shown = noLine;
    // A row has its own rate when its raw value is non-empty; rate then feeds the notes with
    // whichever rate applies.
    const bool ownRate = !row.TaxRate.Raw.empty();
    const TOrderValue& rate = ownRate ? row.TaxRate : taxRate;
    TPreviewCell price = NumberCell(row.Price, out.GivesLine, 2);
    // A discount or price unit that cannot be applied leaves the price as
    // printed: marked, and asked about.
    const bool priceDoubt = row.Discount.Flagged() || row.PriceUnit.Flagged();
    // Marking happens only on rows that give a line, matching NumberCell's rule.
    if (priceDoubt && out.GivesLine) price.Marked = true;
    // The price note goes into the tip after any title line, and again into the row's notes below.
    if (!row.PriceNote.empty()) price.Tip += (price.Tip.empty() ? "" : "\n") + row.PriceNote;
    // Cells are pushed in Columns order, so a row's cell at index i belongs to Columns[i], as
    // ColumnOf assumes.
    for (C column : preview.Columns) {
      switch (column) {
        case C::Quantity:
          out.Cells.push_back(NumberCell(row.Quantity, out.GivesLine, 0));
          break;
        case C::Unit:
          out.Cells.push_back(PlainCell(row.Unit));
          break;
        case C::DeliverNumber:
          out.Cells.push_back(PlainCell(row.DeliverNumber));
          break;
        case C::Number:
          out.Cells.push_back(PlainCell(row.Number));
          break;
        case C::Text:
          out.Cells.push_back(text);
          break;
        case C::Price:
          out.Cells.push_back(price);
          break;
        case C::TaxRate:
          out.Cells.push_back(ownRate ? NumberCell(row.TaxRate, out.GivesLine, 0) : hostRate);
          break;
      }
    }
    // A charge row gets its note first, before the value notes.
    if (row.Charge) AddNote(out.Notes, C::Text, "Zu- oder Abschlag unter der Tabelle");
    const std::pair<C, const TOrderValue*> values[] = {{C::Quantity, &row.Quantity},
                                                       {C::Text, &row.Text},
                                                       {C::Price, &row.Price},
                                                       {C::TaxRate, &rate}};
    // Notes follow the order quantity, text, price, rate, each only when NoteOf found something.
    for (const auto& [column, value] : values)
      if (const std::string note = NoteOf(*value, place); !note.empty())
        AddNote(out.Notes, column, note);
    if (!row.PriceNote.empty()) AddNote(out.Notes, C::Price, row.PriceNote);
    if (row.Price.Number && row.Price.Number->IsNegative())
      AddNote(out.Notes, C::Price, "negativ (Abzug)");
    // The no-line note is appended without a heading; a missing text already has its own note.
    if (!out.GivesLine && !row.Text.Missing())
      out.Notes += (out.Notes.empty() ? "" : "; ") + noLine;
  }
  // The transfer's own counts.
  preview.Lines = OrderLineCount(rows);
  preview.Flagged = UnreadableValueCount(rows);
  return preview;
}

TPreview PreviewOf(const TPrintedLines& lines, const TOrderValue& taxRate, bool table) {
  TPreview preview = PreviewOf(lines.Rows, taxRate, table);
  preview.SumCheck = lines.Sum.Text;
  preview.Notes = lines.Notes;
  // The column note, when present, is placed before the other notes.
  if (!lines.Columns.empty()) preview.Notes.insert(preview.Notes.begin(), lines.Columns);
  return preview;
}

TPreview PreviewOf(const std::vector<TEDocRow>& rows, std::string_view sumCheck) {
  using C = TPreviewColumn;
  TPreview preview;
  preview.Columns = {C::Quantity, C::Unit,  C::Number, C::DeliverNumber,
                     C::Text,     C::Price, C::TaxRate};
  preview.SumCheck = std::string(sumCheck);
  for (const TEDocRow& row : rows) {
    TPreviewRow& out = preview.Rows.emplace_back();
    // This order must match Columns set above.
    out.Cells = {EDocNumberCell(row.Quantity, 0), PlainCell(row.Unit), PlainCell(row.Number),
                 PlainCell(row.DeliverNumber),    EDocTextCell(row),   EDocNumberCell(row.Price, 2),
                 EDocNumberCell(row.TaxRate, 0)};
    const std::pair<C, const TEDocValue*> values[] = {
        {C::Quantity, &row.Quantity}, {C::Price, &row.Price}, {C::TaxRate, &row.TaxRate}};
    for (const auto& [column, value] : values)
      if (value->Unreadable)
        AddNote(out.Notes, column,
                value->Raw.empty() ? std::string("fehlt")
                                   : Utf8ToAnsi(u8"Nicht als Zahl lesbar: ") + value->Raw);
    // Negative is read from a leading minus in the text, as e-document values need not parse.
    if (row.Price.Text.starts_with('-')) AddNote(out.Notes, C::Price, "negativ (Abzug)");
    if (row.DescriptionUnreadable)
      AddNote(out.Notes, C::Text, "nicht lesbar");
    else if (row.TextReplaced)
      AddNote(out.Notes, C::Text, "Zeichen ersetzt");
    // As the transfer's question counts a row's values.
    preview.Flagged += (row.Quantity.Unreadable ? 1 : 0) + (row.Price.Unreadable ? 1 : 0) +
                       (row.TaxRate.Unreadable ? 1 : 0) + (row.TextReplaced ? 1 : 0) +
                       (row.DescriptionUnreadable ? 1 : 0);
  }
  // Every e-document row counts as a line, unlike order rows, whose lines come from
  // OrderLineCount.
  preview.Lines = static_cast<int>(rows.size());
  return preview;
}

}  // namespace kv
