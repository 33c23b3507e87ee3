#include "session/PreviewRows.h"

#include <algorithm>
#include <utility>

#include "util/CodePage.h"

namespace kv {
namespace {

void AddNote(std::string& notes, TPreviewColumn column, std::string_view note) {
  if (!notes.empty()) notes += "; ";
  notes += PreviewHeading(column) + ": " + std::string(note);
}

// A form's or table's value that shows nothing but itself.
TPreviewCell PlainCell(const std::string& text) {
  TPreviewCell cell;
  cell.Text = text;
  cell.Shown = text;
  return cell;
}

TPreviewCell MissingCell(const TOrderValue& value) {
  TPreviewCell cell = PlainCell(value.Text);
  cell.Flag = TPreviewFlag::Missing;
  cell.Shown = Utf8ToAnsi(u8"Feld nicht gefunden");
  cell.Tip = Utf8ToAnsi(u8"Kein Formularfeld heißt \"") + value.Title + "\"";
  return cell;
}

TPreviewCell UnreadableCell(const std::string& text, std::string tip, bool marked, bool counted) {
  TPreviewCell cell = PlainCell(text);
  cell.Flag = TPreviewFlag::Unreadable;
  cell.Shown = Utf8ToAnsi(u8"nicht lesbar");
  cell.Tip = std::move(tip);
  cell.Marked = marked;
  cell.Counted = counted;
  return cell;
}

// A quantity or price: an unreadable one counts only where its row gives a
// line, as elsewhere nothing is sent and nothing is lost.
TPreviewCell NumberCell(const TOrderValue& value, bool line) {
  if (value.Missing()) return MissingCell(value);
  if (value.Unreadable)
    return UnreadableCell(value.Text, Utf8ToAnsi(u8"Nicht als Zahl lesbar: ") + value.Raw, line,
                          line);
  TPreviewCell cell = PlainCell(value.Text);
  if (!value.Title.empty()) cell.Tip = value.Title + " = " + value.Raw;
  return cell;
}

// The check's note of a form's or table's value, or empty.
std::string NoteOf(const TOrderValue& value, const char* place) {
  if (value.Missing()) return Utf8ToAnsi(u8"Feld nicht gefunden: ") + value.Title;
  if (value.Unreadable)
    return Utf8ToAnsi(u8"Nicht als Zahl lesbar: ") + value.Raw + " (" + place + " " + value.Title +
           ")";
  return {};
}

TPreviewCell EDocNumberCell(const TEDocValue& value) {
  if (value.Unreadable)
    return UnreadableCell(value.Text, Utf8ToAnsi(u8"Keine Dezimalzahl: ") + value.Raw, true, true);
  return PlainCell(value.Text);
}

TPreviewCell EDocTextCell(const TEDocRow& row) {
  const std::string replaced = Utf8ToAnsi(
      u8"Zeichen, die die Codepage nicht darstellen kann, werden in Text oder Nummer als "
      u8"\"?\" übernommen.");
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
    case TPreviewColumn::Text:
      return "Text";
    case TPreviewColumn::Price:
      return "Preis";
    case TPreviewColumn::TaxRate:
      return "Steuersatz";
  }
  return {};
}

int TPreview::ColumnOf(TPreviewColumn column) const {
  const auto found = std::find(Columns.begin(), Columns.end(), column);
  return found == Columns.end() ? -1 : static_cast<int>(found - Columns.begin());
}

TPreview PreviewOf(const std::vector<TOrderRow>& rows, const TOrderValue& taxRate, bool table) {
  using C = TPreviewColumn;
  TPreview preview;
  // A table's rows may carry units; a form's never do.
  const bool units =
      std::any_of(rows.begin(), rows.end(), [](const TOrderRow& row) { return !row.Unit.empty(); });
  preview.Columns = units ? std::vector<C>{C::Quantity, C::Unit, C::Text, C::Price, C::TaxRate}
                          : std::vector<C>{C::Quantity, C::Text, C::Price, C::TaxRate};

  TPreviewCell rate = PlainCell(taxRate.Text);
  // Korvesta's rate goes into every line, so it is marked in every row; the
  // transfer does not ask about it.
  if (taxRate.Unreadable)
    rate = UnreadableCell(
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
    out.Cells = {NumberCell(row.Quantity, out.GivesLine), text,
                 NumberCell(row.Price, out.GivesLine), rate};
    if (units) out.Cells.insert(out.Cells.begin() + 1, PlainCell(row.Unit));
    const std::pair<C, const TOrderValue*> values[] = {{C::Quantity, &row.Quantity},
                                                       {C::Text, &row.Text},
                                                       {C::Price, &row.Price},
                                                       {C::TaxRate, &taxRate}};
    for (const auto& [column, value] : values)
      if (const std::string note = NoteOf(*value, place); !note.empty())
        AddNote(out.Notes, column, note);
    if (!out.GivesLine && !row.Text.Missing())
      out.Notes += (out.Notes.empty() ? "" : "; ") + noLine;
  }
  // The transfer's own counts.
  preview.Lines = OrderLineCount(rows);
  preview.Flagged = UnreadableValueCount(rows);
  return preview;
}

TPreview PreviewOf(const std::vector<TEDocRow>& rows, std::string_view sumCheck) {
  using C = TPreviewColumn;
  TPreview preview;
  preview.Columns = {C::Quantity, C::Unit, C::Number, C::Text, C::Price, C::TaxRate};
  preview.SumCheck = std::string(sumCheck);
  for (const TEDocRow& row : rows) {
    TPreviewRow& out = preview.Rows.emplace_back();
    out.Cells = {EDocNumberCell(row.Quantity), PlainCell(row.Unit),
                 PlainCell(row.Number),        EDocTextCell(row),
                 EDocNumberCell(row.Price),    EDocNumberCell(row.TaxRate)};
    const std::pair<C, const TEDocValue*> values[] = {
        {C::Quantity, &row.Quantity}, {C::Price, &row.Price}, {C::TaxRate, &row.TaxRate}};
    for (const auto& [column, value] : values)
      if (value->Unreadable)
        AddNote(out.Notes, column,
                value->Raw.empty() ? std::string("fehlt")
                                   : Utf8ToAnsi(u8"Nicht als Zahl lesbar: ") + value->Raw);
    if (row.DescriptionUnreadable)
      AddNote(out.Notes, C::Text, "nicht lesbar");
    else if (row.TextReplaced)
      AddNote(out.Notes, C::Text, "Zeichen ersetzt");
    // As the transfer's question counts a row's values.
    preview.Flagged += (row.Quantity.Unreadable ? 1 : 0) + (row.Price.Unreadable ? 1 : 0) +
                       (row.TaxRate.Unreadable ? 1 : 0) + (row.TextReplaced ? 1 : 0) +
                       (row.DescriptionUnreadable ? 1 : 0);
  }
  preview.Lines = static_cast<int>(rows.size());
  return preview;
}

}  // namespace kv
