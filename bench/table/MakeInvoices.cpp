/*
 * Turns each e-invoice XML into a printed-looking PDF. Pages lays the document's item lines out as
 * fixed-width text in one entry of Styles, with HeaderLines, Cells, Wrap, Format and UnitWord
 * filling each line. Pdf then writes those lines as Courier pages and embeds the XML bytes.
 * MakeInvoices picks the style by how many PDFs it has made so far, so a skipped XML does not move
 * the layout on.
 */
#include "bench/table/MakeInvoices.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "edoc/EDocument.h"

namespace kv::bench {
namespace {

// Pages starts a new page before an item when its lines plus two more would go past this count.
constexpr int LinesPerPage = 62;
constexpr size_t TextWidth = 34;

// Decides which value Pages puts in a column's cell; Text, Number and Unit columns are left
// aligned, all others right aligned.
enum class TKind { Pos, Number, Text, Quantity, QuantityUnit, Unit, Price, Rate, Total };

struct TColumn {
  const char* Caption;
  size_t Width;
  TKind Kind;
};

// Print layouts after the tables suppliers send: German, German with a
// second header line and a unit word after the quantity, Dutch, English.
struct TStyle {
  std::vector<TColumn> Columns;
  const char* SecondHeader;  // under the price caption, or null
  // When set, a dashed line as long as the first header line follows the header.
  bool Ruler;
  bool English;                // 1,234.50 instead of 1.234,50
  const char* CurrencyBefore;  // "€ " or ""
  const char* CurrencyAfter;   // " EUR" or ""
  const char* CarryWord;       // at a page's end
  const char* TotalWord;
};

const TStyle Styles[] = {
    {{{"Pos", 3, TKind::Pos},
      {"Art.-Nr.", 10, TKind::Number},
      {"Bezeichnung", TextWidth, TKind::Text},
      {"Menge", 7, TKind::Quantity},
      {"Einheit", 7, TKind::Unit},
      {"Preis/Einh \x80", 13, TKind::Price},
      {"Gesamt \x80", 12, TKind::Total}},
     nullptr,
     false,
     false,
     "",
     "",
     "\xDC"
     "bertrag",
     "Summe netto"},
    {{{"Pos.", 4, TKind::Pos},
      {"Menge", 10, TKind::QuantityUnit},
      {"Beschreibung", TextWidth, TKind::Text},
      {"MwSt.", 6, TKind::Rate},
      {"VK-Preis", 11, TKind::Price},
      {"Zeilenbetrag", 13, TKind::Total}},
     "Ohne MwSt.",
     true,
     false,
     "",
     "",
     "\xDC"
     "bertrag",
     "Gesamtbetrag netto"},
    {{{"Artikel", TextWidth, TKind::Text},
      {"Aantal", 7, TKind::Quantity},
      {"Prijs per stuk", 15, TKind::Price},
      {"BTW", 5, TKind::Rate}},
     nullptr,
     false,
     false,
     "\x80 ",
     "",
     "Transport",
     "Subtotaal"},
    {{{"Description", TextWidth, TKind::Text},
      {"Qty", 6, TKind::Quantity},
      {"Unit", 5, TKind::Unit},
      {"Unit price", 14, TKind::Price},
      {"Amount", 12, TKind::Total}},
     nullptr,
     false,
     true,
     "",
     " EUR",
     "Carried forward",
     "Subtotal"},
};

// GermanText gives German marks; for English the loop swaps every '.' and ',' in one pass, so
// "1.234,50" becomes "1,234.50".
std::string Format(const TDecimal& value, int minDecimals, bool english) {
  std::string text = value.GermanText(minDecimals);
  if (english) {
    for (char& c : text) c = c == '.' ? ',' : c == ',' ? '.' : c;
  }
  return text;
}

// Known unit codes map to a print word, for example "HUR" to "Std". An unknown code prints as it
// is, and an empty one prints as "Stk".
std::string UnitWord(const std::string& code) {
  static const std::pair<const char*, const char*> words[] = {
      {"C62", "Stk"}, {"H87", "Stk"}, {"EA", "Stk"},  {"HUR", "Std"}, {"KGM", "kg"},
      {"MTR", "m"},   {"LS", "psch"}, {"DAY", "Tag"}, {"XPP", "Stk"}};
  for (const auto& [c, w] : words) {
    if (code == c) return w;
  }
  return code.empty() ? "Stk" : code;
}

// The name cut into lines of the text column, three at most.
std::vector<std::string> Wrap(const std::string& text) {
  // A word longer than TextWidth keeps only its first 34 characters, because at jumps past the
  // whole word. Words after the third full line are dropped, and an empty name gives the single
  // line "-".
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size() && lines.size() < 3) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, std::min(end - at, TextWidth));
    at = end + 1;
    if (!line.empty() && line.size() + 1 + word.size() > TextWidth) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty() && lines.size() < 3) lines.push_back(line);
  if (lines.empty()) lines.push_back("-");
  return lines;
}

bool RightAligned(TKind kind) {
  return kind != TKind::Text && kind != TKind::Number && kind != TKind::Unit;
}

// Each cell is cut to its column width, padded on the side its kind asks for, and joined to the
// previous one by three spaces; trailing spaces are trimmed. cells needs at least one entry per
// column. Example: "7" in the 3-wide Pos column becomes "  7".
std::string Cells(const TStyle& style, const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < style.Columns.size(); ++i) {
    const TColumn& column = style.Columns[i];
    std::string cell = cells[i].substr(0, column.Width);
    const std::string pad(column.Width - std::min(column.Width, cell.size()), ' ');
    if (i > 0) line += "   ";
    line += RightAligned(column.Kind) ? pad + cell : cell + pad;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::vector<std::string> HeaderLines(const TStyle& style) {
  std::vector<std::string> captions, second;
  for (const TColumn& column : style.Columns) {
    captions.push_back(column.Caption);
    // The second header line holds text only under the price column.
    second.push_back(column.Kind == TKind::Price && style.SecondHeader ? style.SecondHeader : "");
  }
  std::vector<std::string> lines{Cells(style, captions)};
  if (style.SecondHeader) lines.push_back(Cells(style, second));
  if (style.Ruler) lines.push_back(std::string(lines.front().size(), '-'));
  return lines;
}

// The first page opens with a nine-line letter head, then the header. Later pages open with "Seite
// n", a blank line and the header again.
std::vector<std::vector<std::string>> Pages(const TEDocument& doc, const TStyle& style) {
  std::vector<std::vector<std::string>> pages(1);
  pages.back() = {
      doc.Seller, "", "An: " + doc.Buyer, "", "", "Rechnung " + doc.Id, "Datum: " + doc.IssueDate,
      "",         ""};
  const std::vector<std::string> header = HeaderLines(style);
  for (const std::string& line : header) pages.back().push_back(line);
  int position = 0;
  for (const TEDocLine& item : doc.Lines) {
    // Only item lines with both a quantity and a price are printed and numbered. Allowances,
    // charges and incomplete items get no position.
    if (item.Kind != TEDocLineKind::Item || !item.Quantity.Value || !item.Price.Value) continue;
    ++position;
    const TDecimal quantity = *item.Quantity.Value;
    const TDecimal price = *item.Price.Value;
    // When Times gives no value, the printed total is zero.
    const TDecimal total = quantity.Times(price).value_or(TDecimal()).Rounded(2);
    const std::vector<std::string> text = Wrap(item.Name);
    // Example: a page already holding 59 lines cannot take a two-line item (59 + 2 + 2 = 63 > 62).
    // The carry word closes that page first.
    if (pages.back().size() + text.size() + 2 > LinesPerPage) {
      pages.back().push_back(std::string(40, ' ') + style.CarryWord);
      // pages.size() is read before emplace_back adds the page, so the second page is headed
      // "Seite 2".
      pages.emplace_back(std::vector<std::string>{"Seite " + std::to_string(pages.size() + 1), ""});
      for (const std::string& line : header) pages.back().push_back(line);
    }
    std::vector<std::string> cells;
    for (const TColumn& column : style.Columns) {
      switch (column.Kind) {
        case TKind::Pos:
          cells.push_back(std::to_string(position));
          break;
        case TKind::Number:
          cells.push_back(item.BuyerNumber.empty() ? "A-" + std::to_string(1000 + position)
                                                   : item.BuyerNumber);
          break;
        case TKind::Text:
          cells.push_back(text.front());
          break;
        case TKind::Quantity:
          cells.push_back(Format(quantity, 0, style.English));
          break;
        case TKind::QuantityUnit:
          cells.push_back(Format(quantity, 0, style.English) + " " + UnitWord(item.UnitCode));
          break;
        case TKind::Unit:
          cells.push_back(UnitWord(item.UnitCode));
          break;
        case TKind::Price:
          cells.push_back(style.CurrencyBefore + Format(price, 2, style.English) +
                          style.CurrencyAfter);
          break;
        case TKind::Rate:
          cells.push_back(item.TaxRate.Value ? item.TaxRate.Value->OrderText(',') + "%" : "0%");
          break;
        case TKind::Total:
          cells.push_back(Format(total, 2, style.English));
          break;
      }
    }
    pages.back().push_back(Cells(style, cells));
    // Wrapped name lines after the first get rows of their own, with every other cell empty.
    for (size_t i = 1; i < text.size(); ++i) {
      std::vector<std::string> more(style.Columns.size());
      for (size_t c = 0; c < style.Columns.size(); ++c) {
        if (style.Columns[c].Kind == TKind::Text) more[c] = text[i];
      }
      pages.back().push_back(Cells(style, more));
    }
  }
  pages.back().push_back("");
  pages.back().push_back(
      std::string(40, ' ') + style.TotalWord + ": " +
      (doc.NetTotal.Value ? Format(*doc.NetTotal.Value, 2, style.English) : std::string("-")));
  pages.back().push_back("");
  pages.back().push_back("Zahlbar innerhalb von 14 Tagen ohne Abzug.");
  return pages;
}

// Backslash and parentheses would end or alter a PDF literal string, so each one gets a backslash
// before it.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    out += c;
  }
  return out;
}

// A plain PDF: Courier pages (so the layout text keeps the columns) and the
// XML as an embedded file.
std::string Pdf(const std::vector<std::vector<std::string>>& pages, const std::string& xmlName,
                const std::string& xml) {
  // The fixed numbering is 1 catalog, 2 page tree, 3 font, 4 XML stream and 5 file spec. After
  // those, page p is object 6 + 2p and its content is 7 + 2p. Two pages therefore give kids "6 0 R
  // 8 0 R".
  std::vector<std::string> objects;  // object n is objects[n - 1]
  const size_t pageCount = pages.size();
  std::string kids;
  for (size_t p = 0; p < pageCount; ++p) kids += std::to_string(6 + 2 * p) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [ (" +
                    Escaped(xmlName) + ") 5 0 R ] >> >> >>");
  objects.push_back("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pageCount) +
                    " >>");
  objects.push_back(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  objects.push_back("<< /Type /EmbeddedFile /Subtype /text#2Fxml /Length " +
                    std::to_string(xml.size()) + " >>\nstream\n" + xml + "\nendstream");
  objects.push_back("<< /Type /Filespec /F (" + Escaped(xmlName) + ") /UF (" + Escaped(xmlName) +
                    ") /EF << /F 4 0 R >> >>");
  for (size_t p = 0; p < pageCount; ++p) {
    // The text is 9-point Courier with an 11.5-point leading, starting 805 points up the 842-point
    // A4 page. T* after each line moves down one leading, so 62 lines use 713 points.
    std::string content = "BT /F1 9 Tf 11.5 TL 30 805 Td";
    for (const std::string& line : pages[p]) content += "\n(" + Escaped(line) + ") Tj T*";
    content += "\nET";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 595 842 ] /Resources << /Font "
        "<< /F1 3 0 R >> >> /Contents " +
        std::to_string(7 + 2 * p) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
  }
  // The comment line after the header holds four bytes above 127, which marks the file as binary.
  std::string body = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each object's byte offset is recorded before it is appended; the xref table needs these
    // offsets.
    offsets.push_back(body.size());
    body += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = body.size();
  // The count includes the free entry for object 0, so it is one more than the number of objects.
  body += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[24];
    // Every xref entry is exactly 20 bytes: a ten-digit offset, the generation and "n", ending in
    // space and newline.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    body += entry;
  }
  body += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
          " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return body;
}

}  // namespace

int MakeInvoices(const std::string& folder, const std::vector<std::string>& xmlFiles) {
  int made = 0;
  for (const std::string& path : xmlFiles) {
    std::string bytes, error;
    // An XML that cannot be read is skipped without any message.
    if (!ReadXmlFileBytes(path, bytes, error)) continue;
    const TEDocReadResult read = ReadEDocument(bytes);
    if (!read.Document || read.Document->Items == 0) {
      std::printf("made: %s has no item lines, left out\n", path.c_str());
      continue;
    }
    // When the path has no '/', npos + 1 wraps to 0 and the whole path is the name. base stops at
    // the first dot, so "a.b.xml" gives "a".
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string base = name.substr(0, name.find('.'));
    // made counts only written PDFs, so the four layouts follow one another over the files
    // actually made.
    const TStyle& style = Styles[static_cast<size_t>(made) % std::size(Styles)];
    const std::string out = folder + "/made__" + base + ".pdf";
    std::ofstream(out, std::ios::binary) << Pdf(Pages(*read.Document, style), name, bytes);
    std::printf("made: %s (layout %zu)\n", out.c_str(),
                static_cast<size_t>(made) % std::size(Styles));
    ++made;
  }
  return made;
}

}  // namespace kv::bench
